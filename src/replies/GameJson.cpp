#include "replies/GameJson.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>

#include "replies/JsonAccess.h"
#include "replies/JsonEvents.h"

namespace mossbell {
namespace {

// A result code as a record keeps it: its low 32 bits, except that a refusal whose low bits happen to
// be 0 is kept as 1, so that it cannot pass for a success.
std::int32_t StoredRet(std::int64_t nRet) {
    const auto nLow = static_cast<std::int32_t>(nRet);
    return nRet != 0 && nLow == 0 ? 1 : nLow;
}

// The steps every record decoder shares: parse, read the required "ret" and, only when it is 0, hand
// the root to `readPayload`. Whatever goes wrong, running out of memory on a huge reply included, sets
// `ret` to 1 and keeps what was written up to that point.
template <class TRecord, class TReadPayload>
TRecord& FillRecord(std::string_view szJson, TRecord& rec, TReadPayload readPayload) {
    try {
        const TJsonDocument doc(szJson);
        const TJsonNode root = doc.Root();
        const std::int64_t nRet = root["ret"].AsInt64();
        rec.ret = StoredRet(nRet);
        if (nRet == 0) {
            readPayload(root);
        }
    } catch (const std::exception&) {
        rec.ret = 1;
    }
    return rec;
}

// The usual payload: the root member "data", read only when the reply has one.
template <class TRecord, class TReadData>
TRecord& FillRecordFromData(std::string_view szJson, TRecord& rec, TReadData readData) {
    return FillRecord(szJson, rec, [&](TJsonNode root) {
        if (const TJsonNode data = root["data"]; data.IsPresent()) {
            readData(data);
        }
    });
}

// A list takes the array's length before any element is read, then is filled in index order; an
// element that fails leaves the ones after it as the caller's list held them.
template <class TItem, class TReadItem>
void FillList(TJsonNode array, std::vector<TItem>& list, TReadItem readItem) {
    const boost::json::array& items = array.AsArray();
    list.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        readItem(TJsonNode(items[i]), list[i]);
    }
}

// A list nested under a member that the reply may leave out: when it is absent, the caller's list
// stays as it was.
template <class TItem, class TReadItem>
void FillListIfPresent(TJsonNode array, std::vector<TItem>& list, TReadItem readItem) {
    if (array.IsPresent()) {
        FillList(array, list, readItem);
    }
}

// Mine replies describe a cell as "x", "y" and "type" wherever they name one.
template <class TCell>
void ReadCell(TJsonNode item, TCell& cell) {
    cell.x = item["x"].AsInt32();
    cell.y = item["y"].AsInt32();
    cell.ntype = item["type"].AsInt32();
}

// The node list of a fully explored mine is by far the largest reply: one object per cell. It is read
// straight from the parser's events instead of through a document, by the document's rules to the
// letter (the reference decoder below stays the measure):
// - nothing is written unless the whole first value parsed, and only then are "ret", "data" and "list"
//   looked at, wherever in their object they stood;
// - of duplicate keys the last one counts, as in the document;
// - single values are converted as TJsonNode does; a container where a number is wanted reads as 0;
// - the cells are gathered apart and handed over only when the decode gets to the list, so that a
//   refusal or a text that breaks off leaves the caller's list as it was; the decode stops at the first
//   cell that lacks a readable "x", "y" or "type", so nothing after that one is kept.
// Depth is bounded by the parser (ReplyParseOptions); the reader itself keeps a counter, no stack.
class TKuangMapListReader : public TReplyParserLimits {
  public:
    explicit TKuangMapListReader(std::size_t nTextSize) : F_nTextSize(nTextSize) {}

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) {
        Begin(true);
        return true;
    }
    bool on_object_end(std::size_t, boost::json::error_code&) {
        End();
        return true;
    }
    bool on_array_begin(boost::json::error_code&) {
        Begin(false);
        return true;
    }
    bool on_array_end(std::size_t, boost::json::error_code&) {
        End();
        return true;
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        if (F_nSkipFrom == 0) {
            F_szParts.append(s.data(), s.size());
        }
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        if (F_nSkipFrom == 0) {
            Key(WholeText(s));
            F_szParts.clear();
        }
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        if (F_nSkipFrom == 0) {
            F_szParts.append(s.data(), s.size());
        }
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        if (F_nSkipFrom == 0) {
            Scalar([&] { return std::optional(IntegerOfText(WholeText(s))); });
            F_szParts.clear();
        }
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::json::error_code&) {
        F_number.Part(s);
        return true;
    }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&) {
        F_number.Clear();
        Scalar([i] { return std::optional(i); });
        return true;
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
        F_number.Clear();
        Scalar([u] { return std::optional(static_cast<std::int64_t>(u)); });  // keeps the low 64 bits
        return true;
    }
    bool on_double(double d, boost::json::string_view s, boost::json::error_code&) {
        const double dExact = F_number.Fraction(d, s);
        Scalar([dExact] { return IntegerOfNumber(dExact); });
        return true;
    }
    bool on_bool(bool b, boost::json::error_code&) {
        Scalar([b] { return std::optional<std::int64_t>(b ? 1 : 0); });
        return true;
    }
    bool on_null(boost::json::error_code&) {
        Scalar([] { return std::optional<std::int64_t>(0); });
        return true;
    }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

    // After a complete parse: what the document decoder would have written into `rec`.
    void Fill(RKuangMapList& rec) {
        if (!F_ret) {  // no "ret", a root that is no object, or a number beyond 64 bits
            rec.ret = 1;
            return;
        }
        rec.ret = StoredRet(*F_ret);
        if (*F_ret != 0 || !F_bList) {
            return;
        }
        if (!F_bListIsArray) {
            rec.ret = 1;
            return;
        }
        if (F_nFirstBad == kNone) {
            rec.list = std::move(F_cells);
            return;
        }
        // The list takes its full length, the cells before the bad one are written, and of the bad one
        // the fields before the first it could not read.
        rec.list.resize(F_nCells);
        std::copy(F_cells.begin(), F_cells.end(), rec.list.begin());
        RKuangMapItem& bad = rec.list[F_nFirstBad];
        if (F_nBadFields > 0) {
            bad.x = F_badCell.x;
        }
        if (F_nBadFields > 1) {
            bad.y = F_badCell.y;
        }
        rec.ret = 1;
    }

  private:
    // Where the reader stands: the depth of the open containers tells which one it is in, since only
    // this chain is followed and everything else is skipped.
    static constexpr int kRootDepth = 1, kDataDepth = 2, kListDepth = 3, kCellDepth = 4;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // {"x":0,"y":0,"type":0}, and the comma after it
    static constexpr std::size_t kSmallestCellText = 23;

    // The member whose value comes next, among those the decode reads.
    enum class EMember : unsigned char { Other, Ret, Data, List, X, Y, Type };

    using TRead = std::optional<std::int64_t>;  // an integer as read, or nothing when it cannot be read

    // A key or string that arrived in parts ends with `s`.
    std::string_view WholeText(boost::json::string_view s) {
        if (F_szParts.empty()) {
            return {s.data(), s.size()};
        }
        F_szParts.append(s.data(), s.size());
        return F_szParts;
    }

    void Key(std::string_view szKey) {
        F_eMember = EMember::Other;
        if (F_nDepth == kRootDepth) {
            if (szKey == "ret") {
                F_eMember = EMember::Ret;
            } else if (szKey == "data") {
                F_eMember = EMember::Data;
            }
        } else if (F_nDepth == kDataDepth) {
            if (szKey == "list") {
                F_eMember = EMember::List;
            }
        } else if (F_nDepth == kCellDepth) {
            if (szKey == "x") {
                F_eMember = EMember::X;
            } else if (szKey == "y") {
                F_eMember = EMember::Y;
            } else if (szKey == "type") {
                F_eMember = EMember::Type;
            }
        }
    }

    TRead* CellField() {
        switch (F_eMember) {
            case EMember::X:
                return &F_x;
            case EMember::Y:
                return &F_y;
            case EMember::Type:
                return &F_type;
            default:
                return nullptr;
        }
    }

    // A new "data" replaces an earlier one; until it shows a "list" of its own, there is none.
    void ForgetList() {
        F_bList = false;
        F_bListIsArray = false;
        F_cells.clear();
        F_nCells = 0;
        F_nFirstBad = kNone;
    }

    void StartList(bool bIsArray) {
        ForgetList();
        F_bList = true;
        F_bListIsArray = bIsArray;
        if (bIsArray) {
            // No more cells of the service's shape fit in the text, so one allocation takes a whole map;
            // replies of other shapes grow the list as usual.
            F_cells.reserve(F_nTextSize / kSmallestCellText);
        }
    }

    // A cell that is no object has no "x": the decode stops there with nothing of it written.
    void CellIsNoObject() {
        if (F_nFirstBad == kNone) {
            F_nFirstBad = F_nCells;
            F_nBadFields = 0;
        }
        ++F_nCells;
    }

    void EndCell() {
        const std::size_t nCell = F_nCells - 1;
        if (F_nFirstBad != kNone) {
            return;  // the decode never reaches this one
        }
        const int nFields = !F_x ? 0 : !F_y ? 1 : !F_type ? 2 : 3;
        const auto low32 = [](const TRead& n) { return n ? static_cast<std::int32_t>(*n) : 0; };
        if (nFields == 3) {
            F_cells.push_back({low32(F_x), low32(F_y), low32(F_type)});
            return;
        }
        F_nFirstBad = nCell;
        F_nBadFields = nFields;
        F_badCell = {low32(F_x), low32(F_y), 0};
    }

    // A value that is no container; `read` gives it as an integer, asked only where one is wanted.
    template <class TReadValue>
    void Scalar(TReadValue read) {
        if (F_nSkipFrom != 0) {
            return;
        }
        switch (F_nDepth) {
            case kRootDepth:
                if (F_eMember == EMember::Ret) {
                    F_ret = read();
                } else if (F_eMember == EMember::Data) {
                    ForgetList();  // a "data" that is no object has no "list"
                }
                break;
            case kDataDepth:
                if (F_eMember == EMember::List) {
                    StartList(false);
                }
                break;
            case kListDepth:
                CellIsNoObject();
                break;
            case kCellDepth:
                if (TRead* pField = CellField()) {
                    *pField = read();
                }
                break;
            default:  // a root that is no container: no "ret"
                break;
        }
        F_eMember = EMember::Other;
    }

    void Begin(bool bObject) {
        ++F_nDepth;
        if (F_nSkipFrom != 0) {
            return;
        }
        bool bFollow = false;
        switch (F_nDepth - 1) {  // the depth of the container that holds this one
            case 0:
                bFollow = bObject;  // a root array has no "ret"
                break;
            case kRootDepth:
                if (F_eMember == EMember::Ret) {
                    F_ret = 0;  // objects and arrays read as 0
                } else if (F_eMember == EMember::Data) {
                    ForgetList();
                    bFollow = bObject;
                }
                break;
            case kDataDepth:
                if (F_eMember == EMember::List) {
                    StartList(!bObject);
                    bFollow = !bObject;
                }
                break;
            case kListDepth:
                if (bObject) {
                    ++F_nCells;
                    F_x = F_y = F_type = std::nullopt;
                    bFollow = true;
                } else {
                    CellIsNoObject();
                }
                break;
            case kCellDepth:
                if (TRead* pField = CellField()) {
                    *pField = 0;
                }
                break;
            default:
                break;
        }
        F_eMember = EMember::Other;
        if (!bFollow) {
            F_nSkipFrom = F_nDepth;
        }
    }

    void End() {
        if (F_nSkipFrom != 0) {
            if (F_nDepth == F_nSkipFrom) {
                F_nSkipFrom = 0;
            }
        } else if (F_nDepth == kCellDepth) {
            EndCell();
        }
        --F_nDepth;
    }

    std::size_t F_nTextSize;
    int F_nDepth = 0;     // containers open around the next event
    int F_nSkipFrom = 0;  // when not 0, the depth of the container whose contents do not matter
    EMember F_eMember = EMember::Other;
    std::string F_szParts;  // a key or string that arrives in parts
    TNumberText F_number;

    TRead F_ret;
    bool F_bList = false;  // the last "data" is an object with a "list"
    bool F_bListIsArray = false;
    std::vector<RKuangMapItem> F_cells;  // the complete cells before the first bad one
    std::size_t F_nCells = 0;            // the list's length so far
    std::size_t F_nFirstBad = kNone;
    int F_nBadFields = 0;  // the fields of the bad cell that were readable, in the order x, y, type
    RKuangMapItem F_badCell;
    TRead F_x, F_y, F_type;  // the open cell's fields
};

// The single-value decoders: `failure` unless "ret", compared at its full width, is 0 and "data"
// is present and yields what `read` takes from it.
template <class TResult, class TRead>
TResult ReadFromData(std::string_view szJson, TResult failure, TRead read) {
    try {
        const TJsonDocument doc(szJson);
        const TJsonNode root = doc.Root();
        if (root["ret"].AsInt64() != 0) {
            return failure;
        }
        const TJsonNode data = root["data"];
        return data.IsPresent() ? read(data) : failure;
    } catch (const std::exception&) {
        return failure;
    }
}

}  // namespace

RKuangWuList& TGameJSON::GetKuangWuList(std::string_view szJson, RKuangWuList& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        const TJsonNode res = data["res"];
        if (!res.IsPresent()) {
            return;
        }
        const boost::json::array& counts = res.AsArray();
        // Only 18 kinds exist; counts beyond them are dropped rather than written past the array.
        const std::size_t nKinds = std::min(counts.size(), rec.kuang.size());
        for (std::size_t i = 0; i < nKinds; ++i) {
            rec.kuang[i] = TJsonNode(counts[i]).AsInt32();
        }
    });
}

RGameBagItemResult& TGameJSON::GetBagList(std::string_view szJson, RGameBagItemResult& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillListIfPresent(data["list"], rec.data.list, [](TJsonNode item, RGameBagItemInfo& entry) {
            entry.id = item["id"].AsInt32();
            entry.itemid = item["itemid"].AsInt32();
            entry.isnew = item["isnew"].AsInt32();
            entry.value = item["value"].AsInt32();
        });
        rec.data.packagelv = data["packagelv"].AsInt32();
    });
}

RGameBattleResult& TGameJSON::GetBattleList(std::string_view szJson, RGameBattleResult& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillListIfPresent(data["list"], rec.data.list, [](TJsonNode item, RGameBattlePlayerInfo& player) {
            player.id = item["id"].AsInt32();
            player.sex = item["sex"].AsInt32();
            player.figure = item["figure"].AsInt32();
            player.username = item["username"].AsText();
            player.battlevalue = item["battlevalue"].AsInt32();
            player.lv = item["lv"].AsInt32();
            player.iswin = item["iswin"].AsInt32();
            player.userid = item["userid"].AsInt32();
        });
        rec.data.time = data["time"].AsInt32();
        rec.data.arenacount = data["arenacount"].AsInt32();
        rec.data.arenabox1isget = data["arenabox1isget"].AsInt32();
        rec.data.arenabox2isget = data["arenabox2isget"].AsInt32();
        rec.data.arenabox3isget = data["arenabox3isget"].AsInt32();
    });
}

RGameGongFangResult& TGameJSON::GetGongFangList(std::string_view szJson, RGameGongFangResult& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillList(data, rec.data, [](TJsonNode item, RGameGongFangInfo& slot) {
            slot.id = item["id"].AsInt32();
            slot.sid = item["sid"].AsInt32();
            if (slot.sid < 1) {
                // An empty slot's "time" means nothing; the placeholder keeps it from passing for work
                // to collect.
                slot.time = RGameGongFangInfo::kEmptySlot;
                return;
            }
            const TJsonNode time = item["time"];
            slot.time = time.IsPresent() ? time.AsInt32() : RGameGongFangInfo::kNoTime;
        });
    });
}

RGameFoodResult& TGameJSON::GetFoodList(std::string_view szJson, RGameFoodResult& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillList(data, rec.data, [](TJsonNode item, RGameFoodInfo& food) {
            food.id = item["id"].AsInt32();
            food.foodid = item["foodid"].AsInt32();
            food.count = item["count"].AsInt32();
        });
    });
}

std::int32_t TGameJSON::GetBZDNum(std::string_view szJson) const {
    return ReadFromData(szJson, std::int32_t{0}, [](TJsonNode data) { return data["bzd"].AsInt32(); });
}

std::string TGameJSON::GetName(std::string_view szJson) const {
    return ReadFromData(szJson, std::string("获取失败"), [](TJsonNode data) { return data["username"].AsText(); });
}

RKuangMapList& TGameJSON::GetKuangMapList(std::string_view szJson, RKuangMapList& rec) const {
    try {
        boost::json::basic_parser<TKuangMapListReader> parser(ReplyParseOptions(), szJson.size());
        if (!ParseFirstValue(parser, szJson)) {
            rec.ret = 1;
            return rec;
        }
        parser.handler().Fill(rec);
    } catch (const std::exception&) {  // out of memory on a huge reply
        rec.ret = 1;
    }
    return rec;
}

namespace detail {

RKuangMapList& GetKuangMapListFromDocument(std::string_view szJson, RKuangMapList& rec) {
    return FillRecordFromData(
        szJson, rec, [&](TJsonNode data) { FillListIfPresent(data["list"], rec.list, ReadCell<RKuangMapItem>); });
}

}  // namespace detail

R2003protocol& TGameJSON::GetKuangMapBaseInfo(std::string_view szJson, R2003protocol& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        rec.data.time = data["time"].AsInt32();
        rec.data.szg = data["szg"].AsInt32();
        rec.data.szglv = data["szglv"].AsInt32();
        rec.data.wjxl = data["wjxl"].AsInt32();
        rec.data.monstercount = data["monstercount"].AsInt32();
        rec.data.monsterlv = data["monsterlv"].AsInt32();
        rec.data.yanmoLv = data["yanmoLv"].AsInt32();
        rec.data.time1 = data["time1"].AsInt32();
        rec.data.szgmax = data["szgmax"].AsInt32();
        rec.data.slszg = data["slszg"].AsInt32();
        rec.data.lg = data["lg"].AsInt32();
        rec.data.isreset = data["isreset"].AsBoolean();
        rec.data.orebag1 = data["orebag1"].AsInt32();
        rec.data.orebag2 = data["orebag2"].AsInt32();
        rec.data.orebag3 = data["orebag3"].AsInt32();
    });
}

R2006protocol& TGameJSON::GetGatherList(std::string_view szJson, R2006protocol& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillList(data, rec.data, [](TJsonNode item, R2006protocolData& dig) {
            ReadCell(item, dig);
            dig.time = item["time"].AsInt32();
            dig.needtime = item["needtime"].AsInt32();
        });
    });
}

R2004protocal& TGameJSON::GetExploitInfo(std::string_view szJson, R2004protocal& rec) const {
    return FillRecord(szJson, rec, [&](TJsonNode root) {
        if (const TJsonNode data = root["data"]; data.IsPresent()) {
            ReadCell(data, rec.data);
            R2004protocalExploit& exploit = rec.data.exploit;
            const TJsonNode exploitNode = data["exploit"];
            ReadCell(exploitNode, exploit);
            exploit.storage = exploitNode["storage"].AsInt32();
            exploit.time = exploitNode["time"].AsInt32();
            exploit.needtime = exploitNode["needtime"].AsInt32();
        }
        // The changed cells sit beside "data" and count even when the reply has no "data".
        FillListIfPresent(root["nodeList"], rec.nodeList, ReadCell<R2004protocalNode>);
    });
}

R1002protocol& TGameJSON::GetP1002Info(std::string_view szJson, R1002protocol& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        rec.data.lpj = data["lpj"].AsInt32();
        rec.data.max = data["max"].AsInt32();
        rec.data.a = data["a"].AsInt32();
        rec.data.lpjsxsj = data["lpjsxsj"].AsInt32();
    });
}

R4005protocol& TGameJSON::GetGiftList(std::string_view szJson, R4005protocol& rec) const {
    return FillRecordFromData(szJson, rec, [&](TJsonNode data) {
        FillList(data, rec.data, [](TJsonNode item, R4005protocolData& gift) {
            gift.senderid = item["senderid"].AsInt32();
            gift.sendername = item["sendername"].AsText();
            gift.sendersex = item["sendersex"].AsInt32();
            gift.senderfigure = item["senderfigure"].AsInt32();
            gift.id = item["id"].AsInt32();
            gift.gifttype = item["gifttype"].AsInt32();
            gift.state = item["state"].AsInt32();
            gift.ntype = item["type"].AsInt32();
            gift.isnew = item["isnew"].AsInt32();
        });
    });
}

}  // namespace mossbell
