// SPDX-License-Identifier: MIT
#include "file_contents.hpp"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    if (in.peek() != std::ifstream::traits_type::eof())
        content << in.rdbuf();
    return content.str();
}

bool write_file(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.flush();
    return static_cast<bool>(out);
}

bool file_exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

std::FILE* text_stream(const std::string& text)
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        return nullptr;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
        std::fclose(file);
        return nullptr;
    }
    std::rewind(file);
    return file;
}
