#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "log/file_ops.h"
#include "screen/display.h"
#include "screen/text_screen.h"

int main(int argc, char* argv[]) {
    std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    tambrix::TextScreen screen;
    tambrix::FileOps files;
    tambrix::Pause pause;
    tambrix::PlainDump display(std::cout);
    tambrix::RunEnv env{.screen = screen, .files = files, .display = display, .pause = pause, .errors = std::cerr};
    return tambrix::run(arguments, env);
}
