// The mascot's facial expression.
#pragma once

enum class MavuCompanionExpression { neutral, happy, curious, gentle };
