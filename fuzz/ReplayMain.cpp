// Feeds files, or every file of folders, through a fuzz target's entry point, so
// that a corpus runs as an ordinary test, also where libFuzzer does not exist
// (Windows builds, gcc). A disagreement aborts inside the target.
#include "FuzzCheck.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> vFiles;
    for (int i = 1; i < argc; ++i) {
        const fs::path Arg(argv[i]);
        std::error_code Err;
        if (fs::is_directory(Arg, Err)) {
            for (const fs::directory_entry& Entry : fs::directory_iterator(Arg))
                if (Entry.is_regular_file())
                    vFiles.push_back(Entry.path());
        } else {
            vFiles.push_back(Arg);
        }
    }
    std::sort(vFiles.begin(), vFiles.end());
    if (vFiles.empty()) {
        std::fprintf(stderr, "replay: no inputs given\n");
        return 2;
    }
    for (const fs::path& File : vFiles) {
        std::ifstream Stream(File, std::ios::binary);
        if (!Stream) {
            std::fprintf(stderr, "replay: cannot read %s\n", File.string().c_str());
            return 2;
        }
        const std::string sData((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(sData.data()), sData.size());
    }
    std::printf("replay: %zu inputs, no disagreement\n", vFiles.size());
    return 0;
}
