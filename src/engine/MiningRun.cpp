// Mining: the map initialisation and the mining step.

#include "engine/Achievements.h"
#include "engine/Actions.h"
#include "engine/EngineCore.h"
#include "engine/GameCommands.h"

#include <fmt/format.h>

namespace mossbell {

namespace {

// The cell content a reply reports, as the map keeps it: its low eight bits.
std::uint8_t CellValue(std::int32_t nType) {
    // 261 is kept as 5, and -1 as 255, which equals kKuangUnknown.
    return static_cast<std::uint8_t>(nType & 0xFF);
}

// Writes reported cells; cells outside the map have no place in it and are passed over.
template <class TNodes>
void WriteNodes(TKuangMap& Map, const TNodes& Nodes) {
    // When a cell is listed twice, the later entry wins. Both callers hold the mining lock here.
    for (const auto& Node : Nodes) {
        if (TKuangMap::Contains(Node.x, Node.y)) {
            Map.At(Node.x, Node.y) = CellValue(Node.ntype);
        }
    }
}

// The monotonic deadline "now + seconds + 1 s", never before the clock's start.
std::uint64_t DeadlineAfter(std::uint64_t nNowMs, std::int64_t nSeconds) {
    // At 5000 ms, 30 seconds give 36000. Minus 10 seconds give a delta of -9000: at 5000 ms the
    // result is held at 0, while at 20000 ms the unsigned addition wraps round to the correct
    // 11000.
    const std::int64_t nDelta = nSeconds * 1000 + 1000;
    if (nDelta < 0 && static_cast<std::uint64_t>(-nDelta) > nNowMs) {
        return 0;
    }
    return nNowMs + static_cast<std::uint64_t>(nDelta);
}

// Does the request and the sorting before taking the mining lock, so readers of the map wait only
// for the final exchange.
void InitKuangBody(TActionRun& run) {
    TEngineCore& core = run.Core();
    const auto pClock = core.Clock();
    run.Log("[SYSTEM]初始化挖矿地图");
    RKuangMapList Nodes{};
    run.Json().GetKuangMapList(run.Cmd(cmd::kKuangMap, {{"cmd", "getNodeList"}, {"time", TickText(*pClock)}}), Nodes);
    if (Nodes.ret != 0) {
        // Without the node list there is no map to mine by: the map stays as it was, and the next
        // initialisation tries again.
        run.Log("[SYSTEM]挖矿地图初始失败");
        return;
    }

    const RKuangSetting& Setting = run.Settings().Kuang;
    std::vector<RStoneOrder> StoneOrder;
    for (std::size_t i = 0; i < KuangKindCount; ++i) {
        if (Setting.KuangOpen[i]) {
            // Position 0 of the switches is stone type 6. Ores switched off never enter the list,
            // so ChooseKuangCell cannot pick them.
            StoneOrder.push_back({static_cast<std::int32_t>(i + 6), Setting.KuangOrder[i]});
        }
    }
    SortStoneOrder(StoneOrder);

    {
        TMiningState& mining = core.Mining();
        // Map, list, flag and generation change under one lock, so a reader holding it never sees
        // a new map with an old list.
        std::lock_guard lock(mining.Lock);
        // Clears first, so that cells the reply leaves out read as unknown instead of keeping
        // values from the previous map.
        mining.jzKuang.Fill(kKuangUnknown);
        WriteNodes(mining.jzKuang, Nodes.list);
        mining.StoneOrder = std::move(StoneOrder);
        mining.isInitWaKuang = true;
        ++mining.nGeneration;
    }
    run.Log("[SYSTEM]挖矿地图初始成功");
}

// Makes at most one dig: waits out the deadline, checks pickaxes and statues, settles the dig
// under way, then chooses a cell and digs it. Any refused query ends the step early, and a later
// step starts again from the top.
void WaKuangStep(TActionRun& run) {
    TEngineCore& core = run.Core();
    TMiningState& mining = core.Mining();
    const auto pClock = core.Clock();

    const std::uint64_t nNow = pClock->MonotonicMs();
    const std::uint64_t nDeadline = mining.MinWaKuangTime;
    if (nNow < nDeadline) {
        // Rounds up, so 2500 ms left shows as 3 seconds and the message never says 0.
        const std::uint64_t nSeconds = (nDeadline - nNow + 999) / 1000;
        run.Log(fmt::format("[SYSTEM]挖矿时间等待[{}秒]", nSeconds));
        return;
    }

    run.Log("[SYSTEM]获取魔像数量和矿锄数量");
    R2003protocol Base{};
    run.Json().GetKuangMapBaseInfo(run.Cmd(cmd::kBaseInfo), Base);
    if (Base.ret != 0) {
        return;
    }
    const int nMinKuangChu = run.Settings().nMinKuangChu;
    if (Base.data.szg < nMinKuangChu) {
        run.Log(fmt::format("[SYSTEM]矿锄数不足{}<{}", Base.data.szg, nMinKuangChu));
        // The player is told once, until the pickaxes are back at the minimum.
        if (!mining.bPickaxesShort.exchange(true)) {
            const std::int32_t nPickaxes = Base.data.szg;
            run.Sync([nPickaxes, nMinKuangChu](TEngineCore& c) {
                c.Notify(TNotice::MiningStopped,
                         fmt::format("矿锄数不足（{}<{}），暂停挖矿。", nPickaxes, nMinKuangChu));
            });
        }
        return;
    }
    // Arms the shortage notice again, even if a later check ends this step.
    mining.bPickaxesShort = false;
    const int nMaxDiaoXiang = run.Settings().nMaxDiaoXiang;
    // Reaching the maximum is enough: with a maximum of 10, 9 statues go on and 10 stop.
    if (Base.data.monstercount >= nMaxDiaoXiang) {
        const std::int32_t nStatues = Base.data.monstercount;
        // The browser log may be touched only on the user-interface thread, hence the hand-off;
        // the numbers are captured by value.
        run.Sync([nStatues, nMaxDiaoXiang](TEngineCore& c) {
            c.AddBrowserLog(fmt::format("[SYSTEM]魔像数超出{}>={}", nStatues, nMaxDiaoXiang));
            c.AddBrowserLog("[SYSTEM]停止自动挖矿，如需开启请重新勾选挖矿总开关。");
            if (auto w = c.Window()) {
                w->SwitchOffWaKuang();
            }
            c.Notify(TNotice::MiningStopped,
                     fmt::format("魔像数超出（{}>={}），已停止自动挖矿，如需开启请重新勾选挖矿总开关。", nStatues,
                                 nMaxDiaoXiang));
        });
        return;
    }

    R2006protocol Gather{};
    run.Json().GetGatherList(run.Cmd(cmd::kGatherList, {{"cmd", "resetGatherList"}, {"time", TickText(*pClock)}}),
                             Gather);
    if (Gather.ret != 0) {
        return;
    }
    if (!Gather.data.empty()) {
        const R2006protocolData& E = Gather.data.front();
        // With 40 of 100 seconds elapsed, 60 are left and the deadline falls 61 seconds ahead;
        // until then steps end without a request. Equal times still count as running, with 0 left
        // and a wait of one second.
        if (E.time <= E.needtime) {
            const std::int64_t nLeft = std::int64_t{E.needtime} - E.time;
            mining.MinWaKuangTime = DeadlineAfter(pClock->MonotonicMs(), nLeft);
            run.Log(fmt::format("[SYSTEM]挖矿中[剩{}秒]", nLeft));
            return;
        }
        // The reply is not examined: the step goes on to choose a new cell either way.
        run.Cmd(
            cmd::kCharge,
            {{"cmd", "charge"}, {"x", std::to_string(E.x)}, {"y", std::to_string(E.y)}, {"time", TickText(*pClock)}});
    }

    std::optional<RKuangCell> Cell;
    std::uint8_t nOre = 0;
    {
        // Held for the choice only, not across the requests. The ore is read now because the
        // cell's value is overwritten after the dig.
        std::lock_guard lock(mining.Lock);
        Cell = ChooseKuangCell(mining.jzKuang, mining.StoneOrder);
        if (Cell) {
            nOre = mining.jzKuang.At(Cell->x, Cell->y);
        }
    }
    if (!Cell) {
        return;
    }
    R2004protocal Exploit{};
    run.Json().GetExploitInfo(run.Cmd(cmd::kExploit, {{"cmd", "exploit"},
                                                      {"x", std::to_string(Cell->x)},
                                                      {"y", std::to_string(Cell->y)},
                                                      {"time", TickText(*pClock)}}),
                              Exploit);
    if (Exploit.ret != 0) {
        return;  // nothing changes: the next step may choose the same cell
    }
    run.Achieved(DugCellItem(nOre));
    // Reads the clock again, so the wait runs from the reply and not from the start of the step.
    mining.MinWaKuangTime = DeadlineAfter(pClock->MonotonicMs(), Exploit.data.exploit.needtime);
    run.Log(fmt::format("[SYSTEM]挖矿X:{} Y:{}", Cell->x, Cell->y));
    {
        std::lock_guard lock(mining.Lock);
        // The dug mark goes in before the reported nodes, so a reply that lists this cell has the
        // last word. The mark itself is not kKuangOpen: neighbours become candidates through this
        // cell only once it is reported as 0.
        mining.jzKuang.At(Cell->x, Cell->y) = kKuangDug;
        WriteNodes(mining.jzKuang, Exploit.nodeList);
        ++mining.nGeneration;
    }
    run.Log("[SYSTEM]更新矿物地图！");
}

void WaKuangBody(TActionRun& run) {
    TMiningState& mining = run.Core().Mining();
    // A step that finds another still in progress ends at once, so two runs cannot choose the same
    // cell together.
    if (mining.bStepping.exchange(true)) {
        return;
    }
    // Clears the flag on every way out of the step, exceptions included; a flag left set would
    // turn away all later steps.
    struct RStepDone {
        TMiningState& mining;
        ~RStepDone() { mining.bStepping = false; }
    } done{mining};
    WaKuangStep(run);
}

}  // namespace

void TGameAction::DoInitKuang() {
    // Tests just the session pair, a weaker condition than the complete session DoWaKuang needs.
    const RSessionSnapshot session = F_core->Session();
    if (session.szSid.empty() || session.szUid.empty()) {
        return;
    }
    F_core->StartRun(std::string(ActionName(TAction::InitKuang)), InitKuangBody);
}

void TGameAction::DoWaKuang() {
    // Without an initialised map no run is started, and nothing is logged.
    if (!F_core->Mining().isInitWaKuang) {
        return;
    }
    F_core->StartIfSession(std::string(ActionName(TAction::WaKuang)), WaKuangBody);
}

}  // namespace mossbell
