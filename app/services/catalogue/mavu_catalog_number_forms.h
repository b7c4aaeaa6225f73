#pragma once

#include <QString>

// Qt's JSON reader keeps no number form: "12.0" and "12" both read as the
// integer 12. The catalogue's `count` must be a whole number as written, so
// before decoding, every `count` member written with a fraction or an
// exponent is turned into the text of its token ("count":12.0 becomes
// "count":"12.0"), which the count reader rejects. Everything else, invalid
// JSON included, stays as it is.
QString mavuCatalogQuoteRealCounts(const QString& json);
