// Windows side of running a built program: CreateProcess with the standard
// handles in files, a command line quoted so that the C runtime's parser
// gives back each argument exactly, and an environment of our making.
#include <gtest/gtest.h>
#include <wchar.h>
#include <windows.h>

#include <algorithm>

#include "files.h"
#include "process.h"

namespace test_support {

namespace {

// One argument as the C runtime's command-line parser takes it apart again:
// inside quotes, backslashes count only before a quote, where each one must
// be doubled and the quote itself escaped.
std::string quote_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = 2 * backslashes + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// The variable's name: up to the first "=" after the first character (the
// entries that hold the current directory of each drive begin with "=").
std::wstring name_of(const std::wstring& entry) {
  size_t eq = entry.find(L'=', 1);
  return entry.substr(0, eq);
}

// Our environment without TLVDEF, with the requested variables set, sorted
// without regard to case as the system keeps environment blocks.
std::wstring environment_block(const RunOptions& options) {
  std::vector<std::wstring> entries;
  wchar_t* current = GetEnvironmentStringsW();
  for (const wchar_t* p = current; *p != L'\0'; p += wcslen(p) + 1) entries.emplace_back(p);
  FreeEnvironmentStringsW(current);

  auto unset = [&entries](const std::wstring& name) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&name](const std::wstring& e) {
                                   return _wcsicmp(name_of(e).c_str(), name.c_str()) == 0;
                                 }),
                  entries.end());
  };
  unset(L"TLVDEF");
  for (const auto& [name, value] : options.env) {
    unset(widen(name));
    entries.push_back(widen(name) + L"=" + widen(value));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::wstring& a, const std::wstring& b) {
                     return _wcsicmp(name_of(a).c_str(), name_of(b).c_str()) < 0;
                   });

  std::wstring block;
  for (const std::wstring& e : entries) block += e + L'\0';
  return block + L'\0';
}

// What the file by `path` is just now: which file, and its size. False when
// no file stands there. The handle asks for no access and shares everything,
// so that the child can write, rename and delete the file meanwhile.
bool look_at(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BOOL got = GetFileInformationByHandle(h, info);
  CloseHandle(h);
  return got != 0;
}

bool same_file(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Waits for the child to end, ending it first (as SIGKILL would) once a new
// file by the name `options.kill_when_file` holds `options.kill_at_size`
// bytes. `first` is what stood by that name before the child started.
void wait_for(HANDLE child, const RunOptions& options, bool had_first,
              const BY_HANDLE_FILE_INFORMATION& first) {
  if (options.kill_when_file.empty()) {
    WaitForSingleObject(child, INFINITE);
    return;
  }
  while (WaitForSingleObject(child, 1) == WAIT_TIMEOUT) {
    BY_HANDLE_FILE_INFORMATION now;
    if (!look_at(options.kill_when_file, &now) || (had_first && same_file(now, first))) continue;
    unsigned long long size =
        (static_cast<unsigned long long>(now.nFileSizeHigh) << 32) | now.nFileSizeLow;
    if (size >= static_cast<unsigned long long>(options.kill_at_size)) {
      TerminateProcess(child, STATUS_CONTROL_C_EXIT);
      WaitForSingleObject(child, INFINITE);
      return;
    }
  }
}

HANDLE open_inheritable(const std::string& path, bool for_writing) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA(path.c_str(), for_writing ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     for_writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
  RunResult result;
  if (options.file_size_limit >= 0) {
    ADD_FAILURE() << "a file size limit for the child cannot be set on Windows";
    return result;
  }
  TempDir io;
  std::string in_path = io.path() + "/in", out_path = io.path() + "/out",
              err_path = io.path() + "/err";
  write_file(in_path, options.input);
  std::string stdout_path = options.output_path.empty() ? out_path : options.output_path;

  // argv[0] is taken without backslash rules, up to the closing quote.
  std::string command_line = "\"" + program + "\"";
  for (const std::string& a : args) command_line += " " + quote_argument(a);
  std::wstring environment = environment_block(options);
  BY_HANDLE_FILE_INFORMATION first{};
  bool had_first = !options.kill_when_file.empty() && look_at(options.kill_when_file, &first);

  constexpr int kStartAttempts = 5;
  PROCESS_INFORMATION child{};
  for (int attempt = 1;; ++attempt) {
    HANDLE in = open_inheritable(in_path, false);
    HANDLE out = open_inheritable(stdout_path, true);
    HANDLE err = open_inheritable(err_path, true);
    if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "cannot open the child's standard streams: error " << GetLastError();
      for (HANDLE h : {in, out, err}) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      }
      return result;
    }

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    // The test programs start no other processes, so no other inheritable
    // handle exists to leak into the child.
    BOOL started = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                  CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                  options.directory.empty() ? nullptr : options.directory.c_str(),
                                  &startup, &child);
    DWORD start_error = GetLastError();
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (started) break;
    // Wine now and then fails to start a process on a loaded machine with
    // an internal error, the child never having run: the streams are opened
    // afresh and the start tried again.
    if (start_error == ERROR_INTERNAL_ERROR && attempt < kStartAttempts) {
      Sleep(100);
      continue;
    }
    ADD_FAILURE() << "cannot start " << program << ": error " << start_error;
    return result;
  }
  wait_for(child.hProcess, options, had_first, first);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  // An exception that ended the child leaves its status code (0xC0000005
  // and the like) as the exit code, and so does wait_for() when it kills it.
  result.status = code >= 0xC0000000u ? -1 : static_cast<int>(code);
  if (options.output_path.empty()) result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

}  // namespace test_support
