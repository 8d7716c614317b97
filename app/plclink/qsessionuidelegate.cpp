#include "plclink/qsessionuidelegate.h"

QSessionUiDelegate::~QSessionUiDelegate() = default;
