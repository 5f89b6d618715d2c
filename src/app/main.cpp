/*
 * Passes the command line to run_launcher, whose result becomes the exit status.
 */
#include "app/app.h"

int main(int argc, char **argv) {
    return run_launcher(argc, argv);
}
