/*
 * Turns an unhandled exception into log lines. CrashFilter logs the exception code and the module
 * of the faulting address, then passes the same pointers to WriteCallStack, which walks the stack
 * from the saved registers and logs one line per frame. Each line goes through HostLog::Write on
 * its own, so a trace that is cut short keeps the lines already written.
 */
#include "crash_filter.h"

#include "host_log.h"

#include <dbghelp.h>

#include <cstdio>
#include <string>

namespace {
constexpr int kMaxFrames = 24;
}  // namespace

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ExceptionRecord) return EXCEPTION_CONTINUE_SEARCH;
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode));
    HostLog::Write(std::string("unhandled exception code=") + code);
    const std::string module = ModuleNameOf(pointers->ExceptionRecord->ExceptionAddress);
    if (!module.empty()) HostLog::Write("crash module: " + module);
    WriteCallStack(pointers);
    return EXCEPTION_CONTINUE_SEARCH;
}

void WriteCallStack(EXCEPTION_POINTERS* pointers) {
    if (!pointers || !pointers->ContextRecord) return;
    // StackWalk64 changes the context as it unwinds, so it gets a copy. Starting from the saved
    // registers makes #0 the faulting instruction and not this function.
    CONTEXT context = *pointers->ContextRecord;
    STACKFRAME64 frame{};
    frame.AddrPC.Offset = context.Rip;
    frame.AddrPC.Mode = AddrModeFlat;
    frame.AddrFrame.Offset = context.Rbp;
    frame.AddrFrame.Mode = AddrModeFlat;
    frame.AddrStack.Offset = context.Rsp;
    frame.AddrStack.Mode = AddrModeFlat;
    HostLog::Write("call stack:");
    // The walker finds the unwind data of each module through the symbol handler; no
    // symbol names are looked up.
    static const bool symbolsReady = SymInitialize(GetCurrentProcess(), nullptr, TRUE) != FALSE;
    (void)symbolsReady;
    // Ends at frame #23 at the latest, so a damaged or endlessly recursive stack cannot fill the
    // log.
    for (int index = 0; index < kMaxFrames; ++index) {
        if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, GetCurrentProcess(), GetCurrentThread(), &frame, &context, nullptr,
                         SymFunctionTableAccess64, SymGetModuleBase64, nullptr) ||
            frame.AddrPC.Offset == 0) {
            break;
        }
        char line[64];
        std::snprintf(line, sizeof line, "  #%d 0x%llX", index, static_cast<unsigned long long>(frame.AddrPC.Offset));
        std::string text(line);
        const std::string module = ModuleNameOf(reinterpret_cast<const void*>(frame.AddrPC.Offset));
        if (!module.empty()) text += " in " + module;
        HostLog::Write(text);
    }
}
