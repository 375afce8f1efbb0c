/*
 * Passes the arguments after the program's name to QeltXlate::Main, whose result becomes the exit
 * status.
 */
#include <string>
#include <vector>

#include "brem_xlate/QeltXlate.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return QeltXlate::Main(args);
}
