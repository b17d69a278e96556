#include "services/CSVLoader.h"

#include "platform/core/Log.h"
#include "platform/scene/SceneLoader.h"

namespace kw {

void CSVLoader::LoadCSV() {
    csvFile.clear();
    csvLoaded = Resources::LoadText("localisation", csvFile);
    if (!csvLoaded) Debug::LogError("Localisation table \"localisation\" is missing; every text will be empty");
}

std::vector<std::string> CSVLoader::SplitFields(const std::string& line) {
    // A comma cuts when the rest of the line holds an even number of quotes. Walking from the end keeps
    // the quote count of the rest at hand, so the line is read once.
    std::vector<size_t> cuts;
    size_t quotesAfter = 0;
    for (size_t i = line.size(); i-- > 0;) {
        if (line[i] == '"') ++quotesAfter;
        else if (line[i] == ',' && quotesAfter % 2 == 0) cuts.push_back(i);
    }
    std::vector<std::string> fields;
    fields.reserve(cuts.size() + 1);
    size_t start = 0;
    for (size_t k = cuts.size(); k-- > 0;) {
        fields.push_back(line.substr(start, cuts[k] - start));
        start = cuts[k] + 1;
    }
    fields.push_back(line.substr(start));
    for (std::string& f : fields) {
        size_t b = 0;
        while (b < f.size() && (f[b] == ' ' || f[b] == '"')) ++b;
        size_t e = f.size();
        while (e > b && f[e - 1] == '"') --e;
        f = f.substr(b, e - b);
    }
    return fields;
}

std::unordered_map<std::string, std::string> CSVLoader::GetDictionaryValues(const std::string& code) const {
    std::unordered_map<std::string, std::string> dictionary;
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= csvFile.size()) {
        size_t end = csvFile.find(lineSeperator, start);
        if (end == std::string::npos) end = csvFile.size();
        std::string line = csvFile.substr(start, end - start);
        // A table saved with CR LF line ends would carry the CR into every text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.empty()) return dictionary;

    // The header's cells are quoted and separated by quote, comma, quote.
    const std::string& header = lines[0];
    int column = -1;
    const std::string& sep = fieldSeperator.front();
    size_t cellStart = 0;
    for (int index = 0;; ++index) {
        size_t cut = header.find(sep, cellStart);
        std::string cell = header.substr(cellStart, cut == std::string::npos ? std::string::npos : cut - cellStart);
        if (cell.find(code) != std::string::npos) {
            column = index;
            break;
        }
        if (cut == std::string::npos) break;
        cellStart = cut + sep.size();
    }
    if (column < 0) {
        Debug::LogError("Localisation table has no column for \"" + code + "\"; that language's texts are empty");
        return dictionary;
    }

    for (const std::string& line : lines) {
        if (line.empty()) continue;  // a final line feed adds no entry
        std::vector<std::string> fields = SplitFields(line);
        if (static_cast<int>(fields.size()) <= column) continue;
        dictionary.emplace(fields[0], fields[column]);  // the first line of a repeated key wins
    }
    return dictionary;
}

}  // namespace kw
