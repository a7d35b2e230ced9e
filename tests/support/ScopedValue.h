// Sets a module-level setting for the scope of a test step and puts the old
// value back at its end (the fast paths' thresholds and switches).
#pragma once

namespace hullsmith {
namespace testing_support {

template <class T>
class ScopedValue {
public:
    ScopedValue(T& setting, T value) : mSetting(setting), mWas(setting) { mSetting = value; }
    ~ScopedValue() { mSetting = mWas; }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& mSetting;
    T mWas;
};

}  // namespace testing_support
}  // namespace hullsmith
