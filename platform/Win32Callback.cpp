// The exception guard around every call of the host's callback on Windows.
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
// A callback declared stdcall (CALLBACK, a C# delegate's default) removes its
// own arguments from the stack, where a cdecl one leaves them to the caller;
// both take the same arguments and return in the same register. So the host
// is called through CallKeepingStack, which copies the arguments onto a
// stack of its own making and puts the stack pointer back from a saved
// register afterwards: either kind of callback works, and the compiled code
// around the call never sees the difference.
//
// The library's own C++ exceptions are DWARF-unwound by its static run-time
// and are no structured exceptions, so they never meet this guard.
//
// On x64 there is no chain: exceptions are dispatched through the unwind
// tables of the functions on the stack. There the guard is the assembly
// function ZarvoCallGuarded, whose unwind data names the system's
// __C_specific_handler with one scope around its call of the host: the
// filter GuardFilter takes every exception but a stack overflow, the
// handler then unwinds the callback's frames (RtlUnwindEx, their unwind
// handlers run) and resumes ZarvoCallGuarded at its "caught" label, which
// returns 0. x64 has one calling convention, so a callback declared stdcall
// needs nothing there.
#include <cstring>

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

// Calls function with the argument bytes laid out as cdecl lays them on the
// stack, and gives back EAX (the callbacks' result, an unsigned char or an
// int). EBP holds the stack pointer of the entry meanwhile, so it does not
// matter who removes the arguments.
extern "C" uint32_t __cdecl ZarvoCallKeepingStack(const void* function, const void* arguments, uint32_t bytes);

__asm__(
    ".text\n"
    ".p2align 4\n"
    "_ZarvoCallKeepingStack:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 16(%ebp), %ecx\n"   // bytes
    "    subl %ecx, %esp\n"
    "    andl $-16, %esp\n"       // the arguments 16-byte aligned, as GCC's code expects
    "    movl 12(%ebp), %esi\n"   // arguments
    "    movl %esp, %edi\n"
    "    cld\n"
    "    rep movsb\n"
    "    call *8(%ebp)\n"         // function
    "    leal -8(%ebp), %esp\n"   // wherever the callee left the stack pointer
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");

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

// The host's arguments, laid out as cdecl lays them on the stack, passed to
// the callback through ZarvoCallKeepingStack.
uint32_t CallHost(const void* function, const void* arguments, uint32_t bytes) noexcept {
    return ZarvoCallKeepingStack(function, arguments, bytes);
}

}  // namespace zarvo::platform

#elif defined(__x86_64__)

extern "C" {

// The scope's filter, called by __C_specific_handler during the search for
// a handler: 1 (EXCEPTION_EXECUTE_HANDLER) takes the exception, 0
// (EXCEPTION_CONTINUE_SEARCH) lets it pass.
long ZarvoGuardFilter(EXCEPTION_POINTERS* pointers, void*) {
    return pointers->ExceptionRecord->ExceptionCode == static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW) ? 0 : 1;
}

// Calls call(context); 1 when it returned, 0 when an exception left it.
int ZarvoCallGuarded(void (*call)(void*), void* context);

}  // extern "C"

__asm__(
    ".text\n"
    ".p2align 4\n"
    ".def ZarvoCallGuarded; .scl 3; .type 32; .endef\n"
    ".seh_proc ZarvoCallGuarded\n"
    "ZarvoCallGuarded:\n"
    "    pushq %rbp\n"
    "    .seh_pushreg %rbp\n"
    "    movq %rsp, %rbp\n"
    "    .seh_setframe %rbp, 0\n"
    "    subq $32, %rsp\n"            // the callee's home area for its register arguments
    "    .seh_stackalloc 32\n"
    "    .seh_endprologue\n"
    "    .seh_handler __C_specific_handler, @except\n"
    "    .seh_handlerdata\n"
    "    .long 1\n"                     // one scope: begin, end, filter, target
    "    .rva .Lzarvo_guard_begin, .Lzarvo_guard_end, ZarvoGuardFilter, .Lzarvo_guard_caught\n"
    "    .text\n"
    "    movq %rcx, %rax\n"
    "    movq %rdx, %rcx\n"
    ".Lzarvo_guard_begin:\n"
    "    call *%rax\n"
    "    nop\n"
    ".Lzarvo_guard_end:\n"
    "    movl $1, %eax\n"
    "    jmp .Lzarvo_guard_done\n"
    ".Lzarvo_guard_caught:\n"
    "    xorl %eax, %eax\n"
    ".Lzarvo_guard_done:\n"
    "    addq $32, %rsp\n"
    "    popq %rbp\n"
    "    ret\n"
    ".seh_endproc\n");

namespace zarvo::platform {

bool CallGuarded(GuardedCall call, void* context) noexcept { return ZarvoCallGuarded(call, context) != 0; }

}  // namespace zarvo::platform

#endif

#if defined(__i386__) || defined(__x86_64__)

namespace zarvo::platform {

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
            // The stack as cdecl lays out (name, value, userData): 4, 16
            // and 8 bytes one after another.
#if defined(__i386__)
            unsigned char arguments[sizeof c.name + sizeof(VARIANT) + sizeof c.userData];
            std::memcpy(arguments, &c.name, sizeof c.name);
            std::memcpy(arguments + sizeof c.name, &c.value, sizeof(VARIANT));
            std::memcpy(arguments + sizeof c.name + sizeof(VARIANT), &c.userData, sizeof c.userData);
            *c.answer = static_cast<unsigned char>(
                CallHost(reinterpret_cast<const void*>(c.callback), arguments, sizeof arguments));
#else
            *c.answer = c.callback(c.name, c.value, c.userData);
#endif
        },
        &call);
}


}  // namespace zarvo::platform

#endif
