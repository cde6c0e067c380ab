/*
 * Appends a double to the list as one text from DoubleToString.
 */
#include "KorContainers.h"
#include "KorNumber.h"

StrVector& StrVector::operator<<(double value)
{
    push_back(korutils::DoubleToString(value, -1));
    return *this;
}
