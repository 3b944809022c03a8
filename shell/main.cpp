/*
 * Hands the command line to quolla::app::run and returns its exit status.
 */
#include "shell/app/run.hpp"

int main(int argc, char** argv) { return quolla::app::run(argc, argv); }
