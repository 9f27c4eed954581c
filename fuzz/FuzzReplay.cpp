// Runs a fuzz target without libFuzzer: every file of its seed corpus (or of
// the folders and files named on the command line) goes through the target
// once, and an empty input too, so each target builds and passes its seeds
// with any compiler as part of the test suite.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
#ifdef KX_FUZZ_INITIALIZE
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
#endif

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputsBelow(const fs::path &root)
{
    std::vector<fs::path> files;
    std::error_code error;
    if (fs::is_regular_file(root, error)) {
        files.push_back(root);
        return files;
    }
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error))
            files.push_back(it->path());
    return files;
}

} // namespace

int main(int argc, char **argv)
{
#ifdef KX_FUZZ_INITIALIZE
    if (LLVMFuzzerInitialize(&argc, &argv) != 0) {
        std::fprintf(stderr, "Das Fuzz-Ziel ließ sich nicht vorbereiten.\n");
        return 1;
    }
#endif
    std::vector<fs::path> roots(argv + 1, argv + argc);
    if (roots.empty())
        roots.emplace_back(KX_FUZZ_CORPUS);

    std::vector<fs::path> files;
    for (const fs::path &root : roots) {
        const std::vector<fs::path> found = inputsBelow(root);
        if (found.empty()) {
            std::fprintf(stderr, "Keine Eingaben in %s.\n", root.string().c_str());
            return 1;
        }
        files.insert(files.end(), found.begin(), found.end());
    }
    std::sort(files.begin(), files.end()); // the same order on every run

    const std::uint8_t none = 0; // libFuzzer too passes a valid pointer with no bytes
    (void)LLVMFuzzerTestOneInput(&none, 0);
    for (const fs::path &file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "%s lässt sich nicht lesen.\n", file.string().c_str());
            return 1;
        }
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
    }
    std::printf("%zu Eingaben ohne Befund.\n", files.size() + 1);
    return 0;
}
