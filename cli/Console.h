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
bool StderrIsTerminal();

// After this, Ctrl-C only raises the flag that Interrupted() reports.
void CatchInterrupt();
bool Interrupted();

// Waits up to waitMs for input on standard input and takes what is there without blocking for
// more. Returns the number of bytes read (0 when none came), -1 at the end of the input.
int ReadStandardInput(char* buffer, int size, int waitMs);

}  // namespace morvane::cli
