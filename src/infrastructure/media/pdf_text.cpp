#include "infrastructure/media/pdf_text.h"

#ifdef ORVANTO_HAS_POPPLER
#include <poppler-qt6.h>
#endif

namespace orvanto {

bool pdfTextAvailable()
{
#ifdef ORVANTO_HAS_POPPLER
    return true;
#else
    return false;
#endif
}

std::optional<QString> pdfText(const QByteArray &bytes, QString *error)
{
#ifdef ORVANTO_HAS_POPPLER
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(bytes);
    if (!document || document->isLocked()) {
        if (error)
            *error = document ? QStringLiteral("the PDF is protected by a password")
                              : QStringLiteral("the PDF cannot be read");
        return std::nullopt;
    }
    QStringList pages;
    for (int i = 0; i < document->numPages(); ++i) {
        const std::unique_ptr<Poppler::Page> page = document->page(i);
        if (page)
            pages.append(page->text(QRectF()).trimmed());
    }
    return pages.join(QStringLiteral("\n\n"));
#else
    Q_UNUSED(bytes);
    if (error)
        *error = QStringLiteral("this build cannot read PDFs");
    return std::nullopt;
#endif
}

} // namespace orvanto
