/* claims.pml - the names both models share: claim kinds, initClaim states,
 * result codes, and the identities of the processes.
 *
 * A claim word is (kind, owner id, owner start tag), here three variables
 * that every compare-and-swap reads and writes in one step (make_claim,
 * claim_kind, claim_owner, claim_tag in src/core/shared_state.h).
 *
 * The two lists below are the code's own: the host test model_names_test.cpp
 * compares them, name for name and value for value, with ZEVR_CLAIM_KINDS and
 * ZEVR_INIT_STATES. Keep one definition a line between the markers.
 */

/* claim kinds: begin */
#define kResetting   -3
#define kOpening     -2
#define kFree        -1
#define kSerial       0
#define kUsbPipe      1
#define kPortDriver   2
#define kLptFile      3
#define kUsbReserved  4
/* claim kinds: end */

/* An open that has stored its kind and device path and still looks for
 * another holder reads kDeciding - kind. */
#define kDeciding   -16
#define deciding(k) (kDeciding - (k))
#define is_open_kind(k) ((k) >= kSerial && (k) <= kUsbReserved)

/* initClaim states: begin */
#define kRegionFresh         0
#define kRegionInitialising  1
#define kRegionReady         2
/* initClaim states: end */

/* Result codes (include/zevrlink.h). */
#define ZEVR_OK                   0
#define ZEVR_ERR_CHANNEL         -1
#define ZEVR_ERR_NO_SLOT         -2
#define ZEVR_ERR_OPEN            -4
#define ZEVR_ERR_BUSY           -13
#define ZEVR_ERR_NO_SHARED_TABLE -17

/* Process p (0 .. P-1) has id p + 1: ids are never 0. Each incarnation of
 * p has its own start tag ptag[p] (1, 2, ...): a process that follows a dead
 * one with the same id has another start time, so another tag. Two start
 * times that fold to one tag (a chance of 2^-24) are outside the model. */
#define id_of(p) ((p) + 1)

/* platform::process_alive(id, tag): tag 0 asks only whether some process
 * with that id runs. */
#define process_alive(i, t) (alive[(i) - 1] && ((t) == 0 || ptag[(i) - 1] == (t)))
