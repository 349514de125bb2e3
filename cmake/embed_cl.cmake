# Turns an OpenCL C file into a header holding it as one string constant.
file(READ "${IN}" _src)
file(WRITE "${OUT}.tmp" "// Generated from ${NAME}.cl; edit the .cl file.\n#pragma once\nstatic const char k_${NAME}_cl[] = R\"OVRACL(${_src})OVRACL\";\n")
file(RENAME "${OUT}.tmp" "${OUT}")
