// A set of the members of a small enumeration (at most 32 members), the class library's
// "set of" type: bit n stands for the member whose value is n.
#ifndef PLATFORM_CORE_ENUM_SET_H
#define PLATFORM_CORE_ENUM_SET_H

#include <cstdint>
#include <initializer_list>

namespace pw {

template <typename E>
class EnumSet {
 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<E> members) {
    for (E m : members) bits_ |= Bit(m);
  }

  constexpr bool Contains(E m) const { return (bits_ & Bit(m)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr EnumSet& Include(E m) { bits_ |= Bit(m); return *this; }
  constexpr EnumSet& Exclude(E m) { bits_ &= ~Bit(m); return *this; }
  constexpr std::uint32_t Bits() const { return bits_; }
  static constexpr EnumSet FromBits(std::uint32_t bits) { EnumSet s; s.bits_ = bits; return s; }

  constexpr bool operator==(const EnumSet&) const = default;
  constexpr EnumSet operator+(EnumSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr EnumSet operator-(EnumSet o) const { return FromBits(bits_ & ~o.bits_); }

 private:
  static constexpr std::uint32_t Bit(E m) { return std::uint32_t{1} << static_cast<unsigned>(m); }
  std::uint32_t bits_ = 0;
};

}  // namespace pw

#endif  // PLATFORM_CORE_ENUM_SET_H
