// read_note.h - a value an export read through a caller's pointer, noted
// where the export's work read it, for the call's trace record.
//
// Some exports follow a pointer on some paths only (the options of an open,
// the value of a serial request, a port address). Their record takes such a
// value from the note alone, so the recorder never follows a pointer the
// call did not. The note is null while nobody traces.
#ifndef ZEVR_TRACE_READ_NOTE_H
#define ZEVR_TRACE_READ_NOTE_H

#include <stdint.h>

namespace zevr {
namespace trace {

struct ReadNote {
    uint32_t value;  // the value read
    bool taken;      // false until the call has read it
};

inline void note_read(ReadNote* note, uint32_t value) {
    if (note) *note = ReadNote{value, true};
}

}  // namespace trace
}  // namespace zevr

#endif
