// The Windows layer: processes with one output pipe, job objects that end a child's whole tree,
// the shell, and the executable's path. Text arrives as UTF-8 and becomes UTF-16 only here.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// windows.h first: the other headers rely on its types.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <mutex>

#include "launcher/platform/platform.h"

namespace platform {

namespace fs = std::filesystem;

struct OutPipe {
    HANDLE handle = nullptr;
    ~OutPipe() {
        if (handle) CloseHandle(handle);
    }
};

struct Child {
    HANDLE process = nullptr;
    HANDLE job = nullptr; // kill-on-close: closing the last handle ends the tree
    DWORD pid = 0;
    ~Child() {
        if (job) CloseHandle(job);
        if (process) CloseHandle(process);
    }
};

namespace {

// Inheritable handles exist only inside `spawn`, under this lock, so no child started meanwhile on
// another thread inherits the write end of someone else's pipe (which would keep it open).
std::mutex g_spawn_lock;

std::wstring wide(std::string_view utf8) {
    const std::u16string u = to_utf16(utf8);
    return std::wstring(u.begin(), u.end());
}

fs::path resolve_program(const std::string& program) {
    if (program.find_first_of("/\\:") != std::string::npos) return fs::path(wide(program));
    return find_on_path(program);
}

// Shell calls may use COM on the calling thread.
struct ComScope {
    bool owned = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    ~ComScope() {
        if (owned) CoUninitialize();
    }
};

// The system error code for a shell result of 32 or less, for shells that leave the last error
// unset.
DWORD shell_error(INT_PTR result) {
    switch (result) {
    case SE_ERR_FNF: return ERROR_FILE_NOT_FOUND;
    case SE_ERR_PNF: return ERROR_PATH_NOT_FOUND;
    case SE_ERR_ACCESSDENIED: return ERROR_ACCESS_DENIED;
    case SE_ERR_OOM: return ERROR_NOT_ENOUGH_MEMORY;
    case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
    case SE_ERR_DLLNOTFOUND: return ERROR_DLL_NOT_FOUND;
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE: return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
    default: return ERROR_GEN_FAILURE;
    }
}

} // namespace

fs::path find_on_path(std::string_view name) {
    if (name.empty()) return {};
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return {};
    std::wstring path(size, L'\0');
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
    fs::path file(wide(name));
    if (!file.has_extension()) file += L".exe";
    std::wstring_view rest = path;
    while (true) {
        const std::size_t semi = rest.find(L';');
        std::wstring_view dir = rest.substr(0, semi);
        if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') dir = dir.substr(1, dir.size() - 2);
        const fs::path folder(dir);
        if (!dir.empty() && folder.is_absolute()) {
            fs::path candidate = folder / file;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) return candidate;
        }
        if (semi == std::wstring_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return {};
}

Spawned spawn(const SpawnRequest& request) {
    Spawned result;
    if (request.args.empty()) {
        result.error = ERROR_INVALID_PARAMETER;
        return result;
    }
    // The resolved path is given as the application name, so Windows does not search the
    // current folder or the launcher's own folder for a bare name.
    const fs::path program = resolve_program(request.args[0]);
    if (program.empty()) {
        result.error = ERROR_FILE_NOT_FOUND;
        return result;
    }
    std::wstring cmd = wide(command_line(request.args));
    const std::wstring cwd = request.cwd.wstring();

    std::lock_guard lock(g_spawn_lock);
    HANDLE read_end = nullptr, write_end = nullptr;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (request.capture) {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (!CreatePipe(&read_end, &write_end, &sa, 0)) {
            result.error = static_cast<int>(GetLastError());
            return result;
        }
        SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
        si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = write_end;
        si.hStdError = write_end;
    }
    // Suspended until it is in the job, so everything it starts belongs to the job too.
    const DWORD flags = CREATE_NO_WINDOW | (request.job ? CREATE_SUSPENDED : 0);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, request.capture ? TRUE : FALSE, flags, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
        result.error = static_cast<int>(GetLastError());
        if (read_end) CloseHandle(read_end);
        if (write_end) CloseHandle(write_end);
        return result;
    }
    auto child = std::make_shared<Child>();
    child->process = pi.hProcess;
    child->pid = pi.dwProcessId;
    if (request.job) {
        // Without a job the child still runs; cancel then ends the child alone.
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
        info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) &&
            AssignProcessToJobObject(job, pi.hProcess)) {
            child->job = job;
        } else if (job) {
            CloseHandle(job);
        }
        ResumeThread(pi.hThread);
    }
    CloseHandle(pi.hThread);
    // The reader sees the end of the output only when every writer has closed its end.
    if (write_end) CloseHandle(write_end);
    result.child = std::move(child);
    if (request.capture) {
        result.out = std::make_shared<OutPipe>();
        result.out->handle = read_end;
    }
    return result;
}

std::size_t read_output(OutPipe& out, char* buffer, std::size_t capacity) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity);
    if (!ReadFile(out.handle, buffer, want, &got, nullptr)) return 0;
    return got;
}

int wait_exit(Child& child) {
    WaitForSingleObject(child.process, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(child.process, &code)) code = 1;
    return static_cast<int>(code);
}

bool running(Child& child) { return WaitForSingleObject(child.process, 0) == WAIT_TIMEOUT; }

void cancel(Child& child) {
    if (child.job) {
        TerminateJobObject(child.job, 1);
        return;
    }
    if (running(child)) TerminateProcess(child.process, 1);
}

std::int64_t process_id(const Child& child) { return child.pid; }

bool start_detached(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    const fs::path program = resolve_program(args[0]);
    if (program.empty()) return false;
    std::wstring cmd = wide(command_line(args));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool shell_open(const std::string& target) {
    ComScope com;
    const std::wstring file = wide(target);
    const auto r =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return r > 32;
}

Elevated run_elevated(const std::string& program, const std::string& params) {
    ComScope com;
    const std::wstring file = wide(program);
    const std::wstring parameters = wide(params);
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    // No box of the shell's own: the launcher shows the failure with its code, and the box's
    // calls would overwrite the thread's last error before it is read.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    sei.lpVerb = L"runas";
    sei.lpFile = file.c_str();
    sei.lpParameters = parameters.c_str();
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&sei)) {
        const DWORD error = GetLastError();
        return {false, error != 0 ? error : shell_error(reinterpret_cast<INT_PTR>(sei.hInstApp))};
    }
    // Started through a channel that gives no process (DDE, a running instance): nothing to wait for.
    if (!sei.hProcess) return {false, ERROR_INVALID_HANDLE};
    WaitForSingleObject(sei.hProcess, INFINITE);
    DWORD code = 1;
    if (!GetExitCodeProcess(sei.hProcess, &code)) code = 1;
    CloseHandle(sei.hProcess);
    return {code == 0, code};
}

namespace detail {

fs::path exe_path(std::size_t first_capacity) {
    std::wstring buffer(first_capacity == 0 ? 1 : first_capacity, L'\0');
    // A full buffer means the path was cut: grow until it fits (the system's limit is 32767).
    while (buffer.size() <= 65536) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
    return {};
}

} // namespace detail

fs::path exe_path() { return detail::exe_path(MAX_PATH); }

} // namespace platform
