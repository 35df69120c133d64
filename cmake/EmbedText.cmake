# Turns a text file into a C++ source defining `const char <NAME>[]`, so that a
# program carries the file with it (run with -DIN= -DOUT= -DNAME=).
file(READ "${IN}" content HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${content}")
file(WRITE "${OUT}" "// Generated from ${IN}; do not edit.\n#include <cstddef>\nextern const char ${NAME}[];\nextern const std::size_t ${NAME}Size;\nconst char ${NAME}[] = {${bytes} '\\0'};\nconst std::size_t ${NAME}Size = sizeof(${NAME}) - 1;\n")
