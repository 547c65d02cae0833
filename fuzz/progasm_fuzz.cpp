// The program reader and listing on arbitrary bytes, and the assembler on arbitrary text.
#include "progasm.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        std::vector<uint8_t> bytes(data + 1, data + size);
        progasm::Program p;
        if (progasm::ReadProgram(bytes, p)) {
            std::string listing = progasm::Disassemble(p);
            for (size_t i = 0; i < p.statements.size() && i < 4096; i++)
                listing += progasm::DisassembleStatement(p, static_cast<int>(i));
        }
    } else {
        std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
        progasm::Result r = progasm::Assemble(text);
        if (r.ok) {
            progasm::Program p;
            if (!progasm::ReadProgram(r.bytes, p))
                __builtin_trap(); // the assembler's own output must always read back
            (void)progasm::Disassemble(p);
        }
    }
    return 0;
}
