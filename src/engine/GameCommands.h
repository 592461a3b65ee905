#pragma once

namespace mossbell {

// The command numbers ("t") of the game's service that the engine sends.
namespace cmd {
inline constexpr int kUserInfo = 1001;         // the character's name
inline constexpr int kKuangWuList = 1005;      // the mineral inventory
inline constexpr int kBagList = 1007;          // the bag's entries
inline constexpr int kUseItem = 1009;          // use one bag entry
inline constexpr int kBaseInfo = 2003;         // pickaxes and statues; also opens the workshop
inline constexpr int kExploit = 2004;          // dig one cell of the mine
inline constexpr int kKuangMap = 2005;         // the mine's node list
inline constexpr int kGatherList = 2006;       // the dig under way
inline constexpr int kCharge = 2007;           // collect a finished dig
inline constexpr int kGongFangList = 2016;     // the workshop's slots
inline constexpr int kGongFangStart = 2017;    // start work in an empty slot
inline constexpr int kGongFangCollect = 2018;  // collect finished work
inline constexpr int kGiftList = 4005;         // pending gifts
inline constexpr int kAcceptGift = 4006;       // accept one gift
inline constexpr int kSatiety = 5002;          // the satiety value
inline constexpr int kOpenBox = 5007;          // open the adventure boxes
inline constexpr int kArenaList = 6001;        // arena opponents and box flags
inline constexpr int kArenaBox = 6006;         // claim an arena box
inline constexpr int kChallenge = 6007;        // challenge an opponent
inline constexpr int kFoodList = 7001;         // the food in stock
inline constexpr int kEat = 7002;              // eat one food
}  // namespace cmd

}  // namespace mossbell
