#pragma once
#include <string>
#include <vector>

// The whole program: parses argv, runs the command, returns the exit status.
int RunCli(const std::vector<std::string>& argv);
