#pragma once

#include <QStringList>
#include <string_view>

namespace morvane {

// Turns a filter of "text|pattern|text|pattern..." pairs into Qt name filters. A text that
// already ends with its pattern in parentheses is taken as it is; otherwise the pattern is
// appended in parentheses. Patterns separated by ';' become Qt's blank-separated list.
QStringList QtNameFilters(std::string_view filter);

}  // namespace morvane
