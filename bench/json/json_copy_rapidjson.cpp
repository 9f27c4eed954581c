// The yardstick of "kalk-tool json": reads a JSON file whole, parses it into
// a RapidJSON document and writes it compact to standard output, as the tool
// does with the program's own codec.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The whole file in one read.
bool readFile(const char *path, std::string &text)
{
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return false;
    text.resize(static_cast<std::size_t>(size));
    return std::fread(text.data(), 1, text.size(), file.get()) == text.size();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "Aufruf: %s DATEI\n", argv[0]);
        return 2;
    }
    std::string text;
    if (!readFile(argv[1], text)) {
        std::fprintf(stderr, "Die Datei %s kann nicht gelesen werden.\n", argv[1]);
        return 1;
    }
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    if (doc.HasParseError()) {
        std::fprintf(stderr, "Die Datei %s enthält kein gültiges JSON.\n", argv[1]);
        return 1;
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    if (std::fwrite(buffer.GetString(), 1, buffer.GetSize(), stdout) != buffer.GetSize() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
