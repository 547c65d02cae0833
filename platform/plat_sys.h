// Clock, memory status, directories, console input and output, message boxes, sleep.
#pragma once
#include <cstddef>
#include <cstdint>
