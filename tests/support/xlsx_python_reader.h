#pragma once
// An independent reader of the .xlsx files the program writes: xlsx_python_reader.py beside this
// header, which reads a workbook with Python's zipfile and xml.etree alone and prints it as JSON
// (parts, cell formats, and per sheet its layout and cells with their types and formats).

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelvari::testing {

// A path as one shell word.
inline std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (char c : text)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The workbook as the script reads it; throws when the script fails (a damaged zip, a part that
// is no well-formed XML, a missing part).
inline nlohmann::json ReadXlsxWithPython(const std::string& path) {
    const std::string script =
        (std::filesystem::path(__FILE__).parent_path() / "xlsx_python_reader.py").string();
    const std::string command = "python3 " + ShellWord(script) + " " + ShellWord(path);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run python3");
    std::string output;
    std::array<char, 65536> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("the Python reader refused " + path);
    return nlohmann::json::parse(output);
}

// The texts of each sheet as rows of cells, placed by their references; empty cells and the
// empty end of a row are left out, as the other readers of the tests leave them.
inline std::vector<std::vector<std::vector<std::string>>> XlsxSheetTexts(
    const nlohmann::json& book) {
    std::vector<std::vector<std::vector<std::string>>> sheets;
    for (const auto& sheet : book.at("sheets")) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& cell : sheet.at("cells")) {
            const std::size_t row = cell.at(0).get<std::size_t>();
            const std::size_t column = cell.at(1).get<std::size_t>();
            std::string text = cell.at(4).get<std::string>();
            if (text.empty())
                continue;
            if (rows.size() <= row)
                rows.resize(row + 1);
            if (rows[row].size() <= column)
                rows[row].resize(column + 1);
            rows[row][column] = std::move(text);
        }
        sheets.push_back(std::move(rows));
    }
    return sheets;
}

}  // namespace kelvari::testing
