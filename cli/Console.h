#pragma once

#include <string>
#include <vector>

namespace morvane::cli {

// The few things of the console and the process that differ between the platforms.

// UTF-8 output on a console that would take another code page.
void PrepareConsole();

// The command line as UTF-8 texts, the program name first. Windows hands main() its arguments in
// the system's code page, which cannot hold every file name: there they are taken from the wide
// command line.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

bool StdoutIsTerminal();
// Standard output takes bytes as they are (read -); Windows would otherwise write 0x0A as CR LF.
void SetStdoutBinary();
bool StderrIsTerminal();
// The width of the terminal in characters (the window of a console); 80 when the stream is no
// terminal or does not tell.
int StdoutColumns();
int StderrColumns();

// After this, SIGINT, SIGTERM and SIGHUP (Windows: Ctrl+C, Ctrl+Break, closing the console,
// logging off, shutting down) only ask the run to stop (RequestStop): the protocol's waits end, the
// operation fails at its next one, and the run still leaves its record.
void CatchStopSignals();
// The exit code of a run stopped so: 128 + the signal's number (SIGHUP 129, SIGINT 130, SIGTERM
// 143; Windows: Ctrl+C and Ctrl+Break 130, closing 129, logoff and shutdown 143). 0 while no stop
// signal came.
int StopExitCode();

// Waits up to waitMs for input on standard input and takes what is there without blocking for
// more. Returns the number of bytes read (0 when none came), -1 at the end of the input.
int ReadStandardInput(char* buffer, int size, int waitMs);

}  // namespace morvane::cli
