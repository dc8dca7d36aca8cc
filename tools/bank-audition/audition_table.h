#pragma once
// The audition's table in Markdown: one row per preset of its own take and probe, then one row per
// preset of what a player meets, each with the bank's medians under it.

#include <string>
#include <vector>

#include "audition_rules.h"

namespace bank_audition {

std::string auditionTable(const std::vector<Row>& rows, const BankFigures& bank);

// A number with the given decimals, or a dash when it is not finite.
std::string number(double v, int decimals);

}  // namespace bank_audition
