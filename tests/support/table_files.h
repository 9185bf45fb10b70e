// Reading the shared H.264 data files (../shared/h264-tables) in tests:
// whitespace-separated words per line, '#' comments dropped.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vela_test {

// The data lines of h264-tables/<file> as words; false when the file is missing.
inline bool load_table_words(const std::string& file, std::vector<std::vector<std::string>>* rows) {
  std::ifstream in(std::string(VELA_SHARED_DIR) + "/h264-tables/" + file);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream ss(line);
    std::vector<std::string> row;
    for (std::string w; ss >> w;) row.push_back(w);
    if (!row.empty()) rows->push_back(row);
  }
  return true;
}

}  // namespace vela_test
