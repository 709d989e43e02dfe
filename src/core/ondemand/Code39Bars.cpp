// Code 39 barcodes through libzint (platform/OnDemand.h).

#include "ondemand/Functions.h"

#include "platform/Errors.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace kv::ondemand {

using reports::BarcodeBars;

BarcodeBars code39Bars(const QString &text)
{
    // The symbol is freed with ZBarcode_Delete when the function leaves, including when it throws.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) throw Failure(QStringLiteral("Не удалось построить штрихкод."));
    symbol->symbology = BARCODE_CODE39;
    symbol->show_hrt = 0;
    symbol->scale = 0.5f;  // one module per vector unit
    // Qt turns characters outside Latin-1 into '?' here.
    const QByteArray data = text.toLatin1();
    const int rc = ZBarcode_Encode_and_Buffer_Vector(symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()),
                                                     int(data.size()), 0);
    // Return codes below ZINT_ERROR are warnings and are accepted; a failure, or no vector output,
    // is thrown with zint's own text.
    if (rc >= ZINT_ERROR || !symbol->vector)
        throw Failure(QStringLiteral("Не удалось построить штрихкод \"%1\": %2.").arg(text, QString::fromLatin1(symbol->errtxt)));
    BarcodeBars out;
    out.width = symbol->vector->width;
    for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
        if (r->colour == -1 || r->colour == 7) out.bars.push_back({r->x, r->width});
    // Sorted by x so the bars run left to right, whatever order the library listed them in.
    std::sort(out.bars.begin(), out.bars.end(), [](const BarcodeBars::Bar &a, const BarcodeBars::Bar &b) { return a.x < b.x; });
    return out;
}

}  // namespace kv::ondemand
