// Files for tests: a temporary folder of their own, whole-file reads and writes, the names in
// a folder and a file's permission bits.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

// A folder of its own under the system's temporary folder, removed with what it holds.
class TemporaryFolder {
public:
    TemporaryFolder() {
        static unsigned counter = 0;
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
            std::filesystem::path candidate =
                base / ("klxqv-test-" + std::to_string(stamp) + "-" + std::to_string(++counter));
            if (std::filesystem::create_directory(candidate, error)) path = candidate.generic_string();
        }
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        if (path.empty()) return;
        // Read-only entries would stop the removal on Windows.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, ignored)) {
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    std::string File(const char* name) const { return path + "/" + name; }
    std::string path;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The names of the entries of a folder.
inline std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

#if !defined(_WIN32)
// The permission bits of a file, or 0 when it cannot be read.
inline unsigned Mode(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
}
#endif
