// The exception guard around every call of the host's callback on 32-bit
// Windows.
//
// A structured exception that leaves the callback (an MSVC C++ throw, which
// is RaiseException with code 0xE06D7363; a Delphi raise; an access
// violation) would otherwise be dispatched on past the library's stack
// frames to a handler of the host's outside the enumeration, or end the
// process, and either way leave the file open and the values held. So the
// call runs inside an exception registration of our own in the thread's
// chain (FS:[0]). Its handler acts only when the dispatch of an exception
// reaches it, that is when no handler inside the callback took the
// exception: it unwinds the callback's stack frames with RtlUnwind, so that
// their own unwind handlers (C++ destructors, finally blocks) run, then
// resumes here, and the caller turns that into an error of the library,
// which releases every value and closes the file on its way out. Exceptions
// the callback handles itself never reach the handler.
//
// A stack overflow is let pass: after it the thread's guard page is spent,
// and carrying on would turn the next overflow into a fault nobody sees
// coming.
//
// The library's own C++ exceptions are DWARF-unwound by its static run-time
// and are no structured exceptions, so they never meet this guard.
#include "Platform.h"

#if defined(__i386__)

#include <intrin.h>

namespace zarvo::platform {

namespace {

// The exception guard, an exception registration: the record the system
// walks (next, handler) first, then what the handler needs to resume the
// guarded call.
struct ExceptionGuard {
    EXCEPTION_REGISTRATION_RECORD record;
    void* resume[5];  // __builtin_setjmp's buffer: frame pointer, resume address, stack pointer
};

EXCEPTION_REGISTRATION_RECORD* ExceptionList() noexcept {
    return reinterpret_cast<EXCEPTION_REGISTRATION_RECORD*>(__readfsdword(0));
}

void SetExceptionList(EXCEPTION_REGISTRATION_RECORD* record) noexcept {
    __writefsdword(0, reinterpret_cast<DWORD>(record));
}

EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* exception, void* establisher, CONTEXT*, void*) {
    // Called again while some unwind passes our registration: nothing to
    // undo here.
    if ((exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) {
        return ExceptionContinueSearch;
    }
    if (exception->ExceptionCode == static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW)) return ExceptionContinueSearch;
    auto* guard = static_cast<ExceptionGuard*>(establisher);
    // Runs the unwind handlers of every registration made after ours (the
    // callback's), and leaves ours first in the chain.
    RtlUnwind(&guard->record, nullptr, exception, nullptr);
    __builtin_longjmp(guard->resume, 1);
}

}  // namespace

// Not inlined: the stack frame of this function holds the guard and is the
// one the handler resumes. No C++ exception comes through here (the host's
// cannot cross the library's own run-time); should one, the process ends
// rather than leave a registration in a dead stack frame in the chain.
__attribute__((noinline)) bool CallGuarded(GuardedCall call, void* context) noexcept {
    ExceptionGuard guard;
    guard.record.Next = ExceptionList();
    guard.record.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(&GuardHandler);
    if (__builtin_setjmp(guard.resume) != 0) {
        // Resumed by the handler: the callback's stack frames are gone.
        SetExceptionList(guard.record.Next);
        return false;
    }
    SetExceptionList(&guard.record);
    call(context);
    SetExceptionList(guard.record.Next);
    return true;
}

bool CallHostCallback(TagEnumCallback callback, const char* name, const VARIANT& value, int64_t userData,
                      unsigned char* answer) noexcept {
    struct Call {
        TagEnumCallback callback;
        const char* name;
        const VARIANT& value;
        int64_t userData;
        unsigned char* answer;
    } call{callback, name, value, userData, answer};
    return CallGuarded(
        [](void* context) {
            auto& c = *static_cast<Call*>(context);
            *c.answer = c.callback(c.name, c.value, c.userData);
        },
        &call);
}


}  // namespace zarvo::platform

#endif  // __i386__
