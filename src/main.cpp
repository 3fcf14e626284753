/*
 * Hands the command line to run() and exits with 0 when it returns.
 */
#include "app/run.h"

int main(int argc, char** argv)
{
    lumendesk::run(argc, argv);
}
