/*
 * header_compiles.c - zevrlink.h alone, compiled (not linked) as C89, C99, C11
 * and C++ with every warning an error. Each export of the export list is
 * assigned to its function-pointer type, which fails to compile when the two
 * differ or the header lacks either.
 */
#include "zevrlink.h"

#include "exports.h"

int zevr_pointer_types_match(void);

int zevr_pointer_types_match(void) {
#define ZEVR_POINTER(Name, result, member, parameters, arguments) PFN_ZEVORComm##Name member = ZEVORComm##Name;
    ZEVR_EXPORTS(ZEVR_POINTER)
#undef ZEVR_POINTER
#define ZEVR_POINTER_SET(Name, result, member, parameters, arguments) &&member
    return 1 ZEVR_EXPORTS(ZEVR_POINTER_SET);
#undef ZEVR_POINTER_SET
}
