#!/usr/bin/env python3
# Writes the C++ source of the program's embedded files for the web
# edition: the same EmbeddedFile table as CMakeLists.txt beside it makes
# with .incbin for the desktop, which the WebAssembly assembler does not
# offer.
import os
import sys

out, files = sys.argv[1], sys.argv[2:]
with open(out + ".tmp", "w") as f:
    f.write('#include "assets/embedded.h"\n\nnamespace {\n')
    for index, path in enumerate(files):
        data = open(path, "rb").read()
        f.write("alignas(16) const unsigned char kFile%d[] = {\n" % index)
        for at in range(0, len(data), 32):
            f.write(",".join(str(b) for b in data[at : at + 32]) + ",\n")
        f.write("};\n")
    f.write("struct Entry {\n    std::string_view name;\n    std::span<const unsigned char> bytes;\n};\n")
    f.write("const Entry kEntries[] = {\n")
    for index, path in enumerate(files):
        f.write('    { "%s", kFile%d },\n' % (os.path.basename(path), index))
    f.write("};\n}\n\n")
    f.write("std::span<const unsigned char> EmbeddedFile(std::string_view name)\n{\n")
    f.write("    for (auto& entry : kEntries) {\n        if (entry.name == name)\n            return entry.bytes;\n    }\n")
    f.write("    return {};\n}\n")
os.replace(out + ".tmp", out)
