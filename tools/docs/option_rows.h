// The option table as the document writers read it: one row per option, its name,
// the name of its value and its --help text, in the table's order.
#pragma once

#include "core/options.h"

#include <string>
#include <vector>

// ---------------------------------------------------------------- records
struct OptionText {
    std::string name;         // --size
    std::string value_name;   // WxH; empty for a flag
    std::string help;         // the --help line
};

// ---------------------------------------------------------------- functions
inline std::vector<OptionText> option_rows()   // every row of the table
{
    std::vector<OptionText> rows;
    const char* name = nullptr;
    const char* value_name = nullptr;
    const char* help = nullptr;
    for (int i = 0; options_describe(i, &name, &value_name, &help); i++) rows.push_back({name, value_name ? value_name : "", help});
    return rows;
}
