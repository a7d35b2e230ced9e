/*
 * Checks how PodArray grows, keeps and gives up its storage, by reading its public items, count
 * and capacity after each kind of call. Capacity starts at 0 and doubles when a push finds the
 * array full, from 16 or from the size that was reserved. Several tests write count directly, so
 * the array has to take that field as the truth about how many elements are in use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/PodArray.h"
#include "base/Vector3.h"

using namespace hullsmith;

namespace {

// Pushes count values 0, 1, 2, ... and records the capacity after each push.
template <typename T>
std::vector<int32_t> PushAndTrack(PodArray<T>& array, int count) {
    // Entry i is the capacity after push i + 1, so a growth shows at the index of the push that
    // caused it.
    std::vector<int32_t> capacities;
    for (int i = 0; i < count; ++i) {
        array.Push(static_cast<T>(i));
        capacities.push_back(array.capacity);
    }
    return capacities;
}

}  // namespace

TEST(PodArray, NewArrayHoldsNothing) {
    PodArray<int32_t> array;
    EXPECT_EQ(nullptr, array.items);
    EXPECT_EQ(0, array.count);
    EXPECT_EQ(0, array.capacity);
}

// 65 is the smallest count that passes three doublings: pushes 17, 33 and 65 each find the array
// full and take it to 32, 64 and 128.
TEST(PodArray, GrowsFrom16ByDoublingAndKeepsTheValues) {
    PodArray<int32_t> array;
    const std::vector<int32_t> capacities = PushAndTrack(array, 65);
    for (int i = 0; i < 65; ++i) {
        const int32_t expected = i < 16 ? 16 : i < 32 ? 32 : i < 64 ? 64 : 128;
        EXPECT_EQ(expected, capacities[i]) << "after push " << i + 1;
    }
    EXPECT_EQ(65, array.count);
    for (int i = 0; i < 65; ++i) EXPECT_EQ(i, array.items[i]);
}

TEST(PodArray, SeventeenPushes) {
    PodArray<Vector3> array;
    for (int i = 0; i < 17; ++i) {
        // Push returns a reference to the stored element. On the 17th push it must point into the
        // new storage, so the address is compared with items as read after the call.
        const Vector3& stored = array.Push({double(i), -double(i), 0.5});
        EXPECT_EQ(&array.items[i], &stored);
    }
    EXPECT_EQ(17, array.count);
    EXPECT_EQ(32, array.capacity);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(double(i), array.items[i].x);
        EXPECT_EQ(-double(i), array.items[i].y);
        EXPECT_EQ(0.5, array.items[i].z);
    }
}

// Reserve takes the size as given, without rounding up to 16. Doubling then goes on from 5: the
// sixth push makes it 10 and the eleventh 20.
TEST(PodArray, ReservedArrayDoublesFromItsOwnSize) {
    PodArray<int32_t> array;
    array.Reserve(5);
    EXPECT_EQ(5, array.capacity);
    EXPECT_EQ(0, array.count);
    EXPECT_NE(nullptr, array.items);
    const std::vector<int32_t> capacities = PushAndTrack(array, 11);
    EXPECT_EQ((std::vector<int32_t>{5, 5, 5, 5, 5, 10, 10, 10, 10, 10, 20}), capacities);
    for (int i = 0; i < 11; ++i) EXPECT_EQ(i, array.items[i]);
}

TEST(PodArray, ReserveKeepsTheElementsInUse) {
    PodArray<int32_t> array;
    PushAndTrack(array, 3);
    array.Reserve(100);
    EXPECT_EQ(100, array.capacity);
    EXPECT_EQ(3, array.count);
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), std::vector<int32_t>(array.items, array.items + 3));
}

TEST(PodArray, ReserveThenSetCountGivesElementsToFill) {
    PodArray<Vector3> array;
    array.Reserve(8);
    // Raising count by hand claims the reserved elements, which are then filled by assignment. The
    // next push finds 8 of 8 in use and doubles to 16.
    array.count = 8;
    for (int i = 0; i < 8; ++i) array.items[i] = {double(i), 0, 0};
    array.Push({8, 0, 0});
    EXPECT_EQ(16, array.capacity);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(double(i), array.items[i].x);
}

TEST(PodArray, ReleaseResetsAndTheArrayStartsAgain) {
    PodArray<int32_t> array;
    array.Release();  // harmless on a new array
    EXPECT_EQ(nullptr, array.items);
    EXPECT_EQ(0, array.count);
    EXPECT_EQ(0, array.capacity);

    PushAndTrack(array, 20);
    array.Release();
    EXPECT_EQ(nullptr, array.items);
    EXPECT_EQ(0, array.count);
    EXPECT_EQ(0, array.capacity);

    // The earlier capacity of 32 is forgotten after Release, so growth begins at 16 again.
    array.Push(7);
    EXPECT_EQ(16, array.capacity);
    EXPECT_EQ(1, array.count);
    EXPECT_EQ(7, array.items[0]);
}

TEST(PodArray, CountZeroReusesTheStorage) {
    PodArray<int32_t> array;
    PushAndTrack(array, 20);
    int32_t* storage = array.items;
    array.count = 0;
    EXPECT_EQ(32, array.capacity);
    EXPECT_EQ(storage, array.items);
    // The first 20 pushes left room for 32, so 32 more fit and the storage must not move.
    PushAndTrack(array, 32);
    EXPECT_EQ(storage, array.items);
    EXPECT_EQ(32, array.capacity);
    EXPECT_EQ(31, array.items[31]);
}

TEST(PodArray, PushingOwnElementSurvivesTheReallocation) {
    // The pushed value is read before the old storage is freed.
    PodArray<Vector3> array;
    for (int i = 0; i < 16; ++i) array.Push({double(i), 1, 2});
    // Only a full array reallocates on the next push; without this the test could pass without
    // reaching the case it is for.
    ASSERT_EQ(array.count, array.capacity);
    array.Push(array.items[3]);
    EXPECT_EQ(32, array.capacity);
    EXPECT_EQ(3.0, array.items[16].x);
    EXPECT_EQ(1.0, array.items[16].y);
    EXPECT_EQ(2.0, array.items[16].z);
}

TEST(PodArray, HoldsPointers) {
    int32_t targets[3] = {1, 2, 3};
    {
        PodArray<int32_t*> array;
        for (int32_t& t : targets) array.Push(&t);
        EXPECT_EQ(&targets[2], array.items[2]);
    }  // destruction frees the array's storage, never what it points to
    EXPECT_EQ(3, targets[2]);
}
