// The practical limit beside "kalk-tool json": reads a JSON file whole,
// parses it into a simdjson document and writes it compact to standard
// output, as the tool does with the program's own codec.
#include <simdjson.h>

#include <cstdio>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: %s DATEI\n", argv[0]);
        return 2;
    }
    simdjson::padded_string text;
    if (simdjson::padded_string::load(argv[1]).get(text) != simdjson::SUCCESS) {
        std::fprintf(stderr, "Die Datei %s kann nicht gelesen werden.\n", argv[1]);
        return 1;
    }
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(text).get(doc) != simdjson::SUCCESS) {
        std::fprintf(stderr, "Die Datei %s enthält kein gültiges JSON.\n", argv[1]);
        return 1;
    }
    const std::string out = simdjson::minify(doc);
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
