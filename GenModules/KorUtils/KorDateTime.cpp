#include "KorDateTime.h"

namespace korDate {

KorDateDataType::~KorDateDataType() = default;
KorDateTimeDataType::~KorDateTimeDataType() = default;

KorDateTimeDataType InvalidDateTime() { return KorDateTimeDataType(-1, -1, 0); }

bool IsInvalidDateTime(const KorDateTimeDataType& value) { return value.date == -1 && value.time == -1; }

int32_t PackedHigh(const int32_t* v) { return *v / 10000; }
int16_t PackedMiddle(const int32_t* v) { return static_cast<int16_t>(*v / 100 % 100); }
int16_t PackedLow(const int32_t* v) { return static_cast<int16_t>(*v % 100); }

void SetPackedHigh(int32_t* v, int16_t x) { *v = *v - PackedHigh(v) * 10000 + x * 10000; }
void SetPackedMiddle(int32_t* v, int16_t x) { *v = *v - PackedMiddle(v) * 100 + x * 100; }
void SetPackedLow(int32_t* v, int16_t x) { *v = *v - PackedLow(v) + x; }
void MakePacked(int32_t* v, int16_t a, int16_t b, int16_t c) { *v = a * 10000 + b * 100 + c; }

}  // namespace korDate
