/*
 * Turns daily totals and inventory points into text for showing or export. MakeDayTable settles
 * the columns over all days first, then fills one row of strings a day, so DayTableCsv and
 * DayTableText only lay out a finished table and agree on its contents. InventoryCsv does without
 * that table and writes its points straight out. Days and points stay in the order given; nothing
 * here sorts them.
 */
#include "records/RecordTable.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <set>

namespace mossbell {

namespace {

// MakeDayTable fills the first cells of a row by position, so a change of order or number here
// needs the same change there. The size also fixes that of kRunLabels.
constexpr std::array<std::string_view, 5> kRunColumns = {"day", "runs", "commands", "refusals", "transport_failures"};

// A cell such as ab passes unchanged, while a"b becomes "a""b": the inner quote is copied, then
// added once more.
std::string CsvCell(const std::string& szCell) {
    if (szCell.find_first_of(",\"\r\n") == std::string::npos) {
        return szCell;
    }
    std::string Out = "\"";
    for (const char c : szCell) {
        Out += c;
        if (c == '"') {
            Out += '"';
        }
    }
    return Out + "\"";
}

void AppendCsvLine(std::string& Out, const std::vector<std::string>& Cells) {
    for (std::size_t i = 0; i < Cells.size(); ++i) {
        if (i > 0) {
            Out += ',';
        }
        Out += CsvCell(Cells[i]);
    }
    Out += '\n';
}

// Terminal columns a UTF-8 text takes: East Asian wide characters two, the rest one.
std::size_t DisplayWidth(std::string_view sz) {
    std::size_t nWidth = 0;
    for (std::size_t i = 0; i < sz.size();) {
        const auto c = static_cast<unsigned char>(sz[i]);
        std::size_t nLength = 1;
        char32_t cp = c;
        // The lead byte gives the length and the first bits, each following byte six more. 日 is E6
        // 97 A5: length 3 and 0x6, then 0x197, then 0x65E5, which lies within 0x2E80 to 0xA4CF and
        // so counts two.
        if (c >= 0xF0) {
            nLength = 4;
            cp = c & 0x07;
        } else if (c >= 0xE0) {
            nLength = 3;
            cp = c & 0x0F;
        } else if (c >= 0xC0) {
            nLength = 2;
            cp = c & 0x1F;
        }
        // The second condition keeps a sequence cut off at the end of the text from being read
        // past it.
        for (std::size_t k = 1; k < nLength && i + k < sz.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(sz[i + k]) & 0x3F);
        }
        const bool bWide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
        nWidth += bWide ? 2 : 1;
        i += nLength;
    }
    return nWidth;
}

}  // namespace

RRunTotals DayRunTotals(const RDayTotals& Day) {
    RRunTotals Sum;
    for (const auto& [szAction, Run] : Day.Runs) {
        Sum.nRuns += Run.nRuns;
        Sum.nCommands += Run.nCommands;
        Sum.nRefusals += Run.nRefusals;
        Sum.nTransportFailures += Run.nTransportFailures;
    }
    return Sum;
}

std::string DayColumnLabel(std::string_view szColumn) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, kRunColumns.size()> kRunLabels = {{
        {"day", "日期"},
        {"runs", "运行次数"},
        {"commands", "指令数"},
        {"refusals", "被拒"},
        {"transport_failures", "无应答"},
    }};
    for (const auto& [szName, szLabel] : kRunLabels) {
        if (szColumn == szName) {
            return std::string(szLabel);
        }
    }
    return AchievementLabel(szColumn);
}

RDayTable MakeDayTable(const std::vector<RDayTotals>& Days) {
    RDayTable Table;
    Table.Columns.assign(kRunColumns.begin(), kRunColumns.end());
    Table.Columns.insert(Table.Columns.end(), kFixedItems.begin(), kFixedItems.end());
    // A set, so an item that occurs on several days gets one column, and the order of the days
    // does not matter.
    std::set<std::string> Detailed;
    for (const RDayTotals& Day : Days) {
        for (const auto& [szItem, nCount] : Day.Items) {
            if (std::find(kFixedItems.begin(), kFixedItems.end(), szItem) == kFixedItems.end()) {
                Detailed.insert(szItem);
            }
        }
    }
    Table.Columns.insert(Table.Columns.end(), Detailed.begin(), Detailed.end());

    for (const RDayTotals& Day : Days) {
        const RRunTotals Sum = DayRunTotals(Day);
        std::vector<std::string> Row = {Day.szDay, std::to_string(Sum.nRuns), std::to_string(Sum.nCommands),
                                        std::to_string(Sum.nRefusals), std::to_string(Sum.nTransportFailures)};
        // Item cells start at index 5, after the run columns. A day without an item that another
        // day has gets "0", so every row is as long as Columns.
        for (std::size_t i = kRunColumns.size(); i < Table.Columns.size(); ++i) {
            const auto It = Day.Items.find(Table.Columns[i]);
            Row.push_back(std::to_string(It != Day.Items.end() ? It->second : 0));
        }
        Table.Rows.push_back(std::move(Row));
    }
    return Table;
}

std::string DayTableCsv(const RDayTable& Table) {
    std::string Out;
    AppendCsvLine(Out, Table.Columns);
    for (const auto& Row : Table.Rows) {
        AppendCsvLine(Out, Row);
    }
    return Out;
}

std::string DayTableText(const RDayTable& Table) {
    std::vector<std::size_t> Widths(Table.Columns.size(), 0);
    const auto Measure = [&Widths](const std::vector<std::string>& Cells) {
        for (std::size_t i = 0; i < Cells.size() && i < Widths.size(); ++i) {
            Widths[i] = std::max(Widths[i], DisplayWidth(Cells[i]));
        }
    };
    Measure(Table.Columns);
    for (const auto& Row : Table.Rows) {
        Measure(Row);
    }
    std::string Out;
    const auto Line = [&](const std::vector<std::string>& Cells) {
        std::string szLine;
        for (std::size_t i = 0; i < Cells.size() && i < Widths.size(); ++i) {
            // Measure has seen these same cells, so the subtraction cannot go below zero. With
            // "runs" as the widest cell of its column, a count of 12 gets two blanks in front,
            // besides the two between columns.
            const std::string Pad(Widths[i] - DisplayWidth(Cells[i]), ' ');
            if (i > 0) {
                szLine += "  ";
            }
            szLine += i == 0 ? Cells[i] + Pad : Pad + Cells[i];
        }
        while (!szLine.empty() && szLine.back() == ' ') {
            szLine.pop_back();
        }
        Out += szLine + '\n';
    };
    Line(Table.Columns);
    for (const auto& Row : Table.Rows) {
        Line(Row);
    }
    return Out;
}

std::string InventoryCsv(const std::vector<RInventoryPoint>& Points) {
    std::string Out = "time";
    // The names are written without CsvCell, so none may hold a comma, a quote or a line end. The
    // counts below are matched to them by position alone.
    for (const std::string_view szName : kInventoryNames) {
        Out += ',';
        Out += szName;
    }
    Out += '\n';
    for (const RInventoryPoint& Point : Points) {
        const std::time_t t = TRecordClock::to_time_t(Point.Time);
        std::tm Tm{};
        localtime_r(&t, &Tm);
        // std::tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 print as
        // 2024-01.
        Out += fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday,
                           Tm.tm_hour, Tm.tm_min, Tm.tm_sec);
        for (const std::int32_t n : Point.Counts) {
            Out += fmt::format(",{}", n);
        }
        Out += '\n';
    }
    return Out;
}

}  // namespace mossbell
