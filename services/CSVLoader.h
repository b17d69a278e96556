// Reads the localisation table (the text resource "localisation") and cuts one language column out of it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace kw {

class CSVLoader {
public:
    std::string csvFile;                     // the loaded text resource
    bool csvLoaded = false;                  // false when the resource was missing
    char lineSeperator = '\n';
    char surround = '"';
    std::vector<std::string> fieldSeperator = {"\",\""};  // cuts the header into its cells

    // Loads the text resource "localisation" into csvFile; logs an error when it is missing.
    void LoadCSV();
    // The key-to-text map of the column whose header cell contains `code` ("en", "ch", "ru").
    std::unordered_map<std::string, std::string> GetDictionaryValues(const std::string& code) const;

    // One line cut into fields at every comma that lies outside double quotes, each field trimmed.
    static std::vector<std::string> SplitFields(const std::string& line);
};

}  // namespace kw
