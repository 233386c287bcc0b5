// SPDX-License-Identifier: MIT
// cut_run.h on Windows.
#include "cut_run.h"

#include <windows.h>

// Puts the child's stdout and stderr on one pipe and uses that pipe as the brake: the first read
// shows that output has begun, and the unread rest holds the child back while the file is changed.
// Draining the pipe then lets it finish, and its exit code is taken last.
CutRun run_and_cut(const std::string& program, const std::string& args, const std::string& path,
                   const std::string& written) {
  CutRun run;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return run;
  // The child inherits only the write end.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  std::string line = "\"" + program + "\" " + args;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  // While this copy stayed open, the final read loop would never see the pipe end.
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    return run;
  }
  char chunk[65536];
  DWORD n = 0;
  if (ReadFile(read_end, chunk, sizeof chunk, &n, nullptr)) run.out.append(chunk, n);
  // Gives the child time to refill the pipe and block.
  Sleep(100);

  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER at{};
  at.QuadPart = 0x10000;
  run.cut = writer != INVALID_HANDLE_VALUE && SetFilePointerEx(writer, at, nullptr, FILE_BEGIN) && SetEndOfFile(writer);
  // The && chain stops at the first failing call, so no other call may come before GetLastError.
  run.refused_as_mapped = !run.cut && GetLastError() == ERROR_USER_MAPPED_FILE;
  if (writer != INVALID_HANDLE_VALUE && !written.empty()) {
    // Written even when the cut was refused.
    at.QuadPart = 0x300;
    DWORD done = 0;
    SetFilePointerEx(writer, at, nullptr, FILE_BEGIN);
    WriteFile(writer, written.data(), static_cast<DWORD>(written.size()), &done, nullptr);
  }
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

  while (ReadFile(read_end, chunk, sizeof chunk, &n, nullptr) && n > 0) run.out.append(chunk, n);
  CloseHandle(read_end);
  // Waiting before the drain could deadlock with a child blocked on a full pipe.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  run.status = status;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return run;
}

