// The dynamically typed value that carries data between the layers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace vt {

// Kind codes of a Variant (the array flag is added to the element kind).
enum VarKind : int {
    vEmpty = 0,
    vNull = 1,
    vInteger = 2,   // 16-bit
    vLong = 3,      // 32-bit
    vSingle = 4,
    vDouble = 5,
    vCurrency = 6,  // 64-bit fixed point, four decimals
    vDate = 7,      // days from 30 December 1899, fraction = time of day
    vString = 8,
    vObject = 9,
    vError = 10,
    vBoolean = 11,
    vVariant = 12,  // element kind of an array of Variants
    vByte = 17,
    vArray = 8192,
};

class Variant;

// Storage of an array of one or two dimensions, each with its own bounds.
struct VariantArray {
    int elemKind = vVariant;
    int dims = 1;
    int32_t lb[2] = {0, 0};
    int32_t ub[2] = {-1, -1};
    std::vector<Variant> items;  // first dimension varies fastest
};

class Variant {
public:
    Variant() = default;  // Empty
    Variant(int16_t v) : kind_(vInteger) { num_.i = v; }
    Variant(int32_t v) : kind_(vLong) { num_.i = v; }
    Variant(float v) : kind_(vSingle) { num_.f = v; }
    Variant(double v) : kind_(vDouble) { num_.d = v; }
    Variant(bool v) : kind_(vBoolean) { num_.i = v ? 1 : 0; }
    Variant(uint8_t v) : kind_(vByte) { num_.i = v; }
    Variant(std::string v) : kind_(vString), str_(std::move(v)) {}
    Variant(const char* v) : kind_(vString), str_(v ? v : "") {}

    static Variant Null();
    static Variant Error(int32_t code);
    static Variant Date(double oleDate);
    static Variant Currency(int64_t scaledBy10000);
    static Variant Byte(uint8_t v) { return Variant(v); }
    template <class T>
    static Variant Object(std::shared_ptr<T> p) {
        Variant v;
        v.kind_ = vObject;
        v.obj_ = std::move(p);
        v.objType_ = std::type_index(typeid(T));
        return v;
    }
    // A one-dimensional array lb..ub of Empty (or zero) elements.
    static Variant Array(int elemKind, int32_t lb, int32_t ub);
    // A two-dimensional array (lb1..ub1, lb2..ub2).
    static Variant Array2(int elemKind, int32_t lb1, int32_t ub1, int32_t lb2, int32_t ub2);

    Variant(const Variant& o);
    Variant(Variant&& o) noexcept = default;
    Variant& operator=(const Variant& o);
    Variant& operator=(Variant&& o) noexcept = default;
    ~Variant() = default;

    // Kind code, the array flag included.
    int VarType() const { return arr_ ? (vArray | arr_->elemKind) : kind_; }
    bool IsEmpty() const { return !arr_ && kind_ == vEmpty; }
    bool IsNull() const { return !arr_ && kind_ == vNull; }
    bool IsError() const { return !arr_ && kind_ == vError; }
    bool IsArray() const { return arr_ != nullptr; }
    bool IsText() const { return !arr_ && kind_ == vString; }
    bool IsObject() const { return !arr_ && kind_ == vObject; }
    bool IsNumeric() const;  // a number kind (2-6, 17, 11 excluded)

    // Raw accessors: the caller knows the kind. Wrong kinds give 0 / "".
    int32_t ErrorCode() const { return kind_ == vError ? static_cast<int32_t>(num_.i) : 0; }
    const std::string& Text() const { return str_; }
    int64_t IntValue() const { return num_.i; }   // integer, long, byte, boolean, currency (scaled)
    double DoubleValue() const;                   // any number kind or date as a double
    double DateValue() const { return num_.d; }
    bool BoolValue() const { return num_.i != 0; }

    template <class T>
    std::shared_ptr<T> AsObject() const {
        if (kind_ != vObject || !obj_ || objType_ != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(obj_);
    }

    // Arrays. Bounds and elements; dim is 1 or 2. Out-of-range access
    // raises the runtime error 9 (subscript out of range).
    int Dims() const { return arr_ ? arr_->dims : 0; }
    int32_t LBound(int dim = 1) const;
    int32_t UBound(int dim = 1) const;
    Variant& At(int32_t i);
    const Variant& At(int32_t i) const;
    Variant& At(int32_t i, int32_t j);
    const Variant& At(int32_t i, int32_t j) const;

    // Same kind and same value (arrays element by element).
    bool operator==(const Variant& o) const;
    bool operator!=(const Variant& o) const { return !(*this == o); }

private:
    size_t Index(int32_t i, int32_t j, int want) const;

    int kind_ = vEmpty;
    union {
        int64_t i;
        float f;
        double d;
    } num_{0};
    std::string str_;
    std::shared_ptr<void> obj_;
    std::type_index objType_{typeid(void)};
    std::unique_ptr<VariantArray> arr_;
};

}  // namespace vt
