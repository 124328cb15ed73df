#!/usr/bin/python3
"""Makes the PDF fixtures of the ocr tests in this folder (run it here; needs python3-reportlab,
qpdf and ImageMagick). The files are committed, so the tests need none of these tools."""
import subprocess
from pathlib import Path

from reportlab.lib.pagesizes import A4, A6
from reportlab.pdfgen import canvas

HIER = Path(__file__).resolve().parent


def roh_pdf(name, seiten):
    """Writes a minimal PDF by hand; seiten: list of (MediaBox as numbers or as the text between
    the brackets, "" for none; CropBox or None; content)."""
    objekte = []

    def neu(text):
        objekte.append(text)
        return len(objekte)

    katalog = neu(None)
    baum = neu(None)
    kinder = []
    for medien, beschnitt, inhalt in seiten:
        strom = neu(f"<< /Length {len(inhalt)} >>\nstream\n{inhalt}\nendstream")
        box = medien if isinstance(medien, str) else " ".join(f"{v:g}" for v in medien)
        zusatz = f" /MediaBox [{box}]" if box else ""
        if beschnitt:
            zusatz += f" /CropBox [{' '.join(f'{v:g}' for v in beschnitt)}]"
        kinder.append(neu(f"<< /Type /Page /Parent {baum} 0 R{zusatz} /Contents {strom} 0 R >>"))
    objekte[katalog - 1] = f"<< /Type /Catalog /Pages {baum} 0 R >>"
    objekte[baum - 1] = f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kinder)}] /Count {len(kinder)} >>"
    daten = bytearray(b"%PDF-1.4\n")
    lagen = []
    for i, text in enumerate(objekte, 1):
        lagen.append(len(daten))
        daten += f"{i} 0 obj\n{text}\nendobj\n".encode()
    xref = len(daten)
    daten += f"xref\n0 {len(objekte) + 1}\n0000000000 65535 f \n".encode()
    for lage in lagen:
        daten += f"{lage:010d} 00000 n \n".encode()
    daten += f"trailer\n<< /Size {len(objekte) + 1} /Root {katalog} 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    (HIER / name).write_bytes(bytes(daten))


# Page sizes of the geometry table, then a zero-size box, a width of a million points, a
# box given upper corner first, and no box at all; each page empty.
roh_pdf("formate.pdf", [
    ((0, 0, 612, 792), None, ""),
    ((0, 0, 2000, 1000), None, ""),
    ((0, 0, 10000, 50), None, ""),
    ((0, 0, 0.1, 0.1), None, ""),
    ((0, 0, 0, 0), None, ""),
    ("0 0 1000000 5", None, ""),
    ((300, 400, 0, 0), None, ""),
    ("", None, ""),
])

# Media box 200 x 100 at (50, 50); the crop box is its right half. The black square fills the
# media box's left half, so a renderer that uses the crop box sees no black at all.
roh_pdf("beschnitten.pdf", [
    ((50, 50, 250, 150), (150, 50, 250, 150), "0 g 50 50 100 100 re f"),
])

TEXT = (HIER / "text.txt").read_text(encoding="utf-8").splitlines()
c = canvas.Canvas(str(HIER / "text.pdf"), pagesize=A4)
c.setFont("Helvetica", 13)
y = A4[1] - 80
for zeile in TEXT:
    c.drawString(60, y, zeile)
    y -= 22
c.showPage()
c.save()

c = canvas.Canvas(str(HIER / "fuenf_seiten.pdf"), pagesize=A6)
for n in range(1, 6):
    c.setFont("Helvetica-Bold", 40)
    c.drawString(40, A6[1] / 2, f"Seite {n}")
    c.showPage()
c.save()

subprocess.run(["qpdf", "--encrypt", "geheim", "eigner", "256", "--", str(HIER / "fuenf_seiten.pdf"),
                str(HIER / "passwort.pdf")], check=True)
subprocess.run(["qpdf", "--encrypt", "", "eigner", "256", "--", str(HIER / "fuenf_seiten.pdf"),
                str(HIER / "leeres_passwort.pdf")], check=True)
(HIER / "kein_pdf.pdf").write_text("Das ist nur Text mit der Endung .pdf.\n", encoding="utf-8")

# Pages for comparing recognition of whole pages with recognition of strips: even lines with
# wide gaps, tightly set paragraphs, two columns, a picture, a page turned by /Rotate, no wide
# gap near the middle, a blank page. A5, so that the comparison stays quick.
import random

from reportlab.lib.pagesizes import A5
from reportlab.lib.utils import ImageReader

A5_B, A5_H = A5
zufall = random.Random(5)
WORTE = ("Rechnung Betrag Lieferung Prüfung Überweisung Kunde Auftrag Vertrag Größe Straße März "
         "Änderung Frist Konto Zahlung the order invoice delivery contract customer payment office "
         "und oder mit für von bei nach über 2024 15. 1.234,56 Euro 42 % Nr. 7 (Kopie) a = b : c").split()


def satz(zeichen):
    worte = []
    while sum(len(w) + 1 for w in worte) < zeichen:
        worte.append(zufall.choice(WORTE))
    return " ".join(worte)


c = canvas.Canvas(str(HIER / "streifen.pdf"), pagesize=A5)
# 1: even lines with wide gaps between them.
c.setFont("Helvetica", 11)
for i in range(16):
    c.drawString(40, A5_H - 60 - i * 30, satz(50))
c.showPage()
# 2: a heading and tightly set paragraphs with a blank line between them.
c.setFont("Helvetica-Bold", 18)
c.drawString(40, A5_H - 60, "Übersicht der Änderungen")
y = A5_H - 95
for absatz in range(4):
    c.setFont("Helvetica", 10)
    for _ in range(5):
        c.drawString(40, y, satz(55))
        y -= 12
    y -= 14
c.showPage()
# 3: two columns whose lines are level with each other.
c.setFont("Helvetica", 9)
for i in range(22):
    c.drawString(30, A5_H - 50 - i * 22, satz(24))
    c.drawString(A5_B / 2 + 10, A5_H - 50 - i * 22, satz(24))
c.showPage()
# 4: two columns whose lines are offset by half a line.
c.setFont("Helvetica", 9)
for i in range(22):
    c.drawString(30, A5_H - 50 - i * 22, satz(24))
    c.drawString(A5_B / 2 + 10, A5_H - 61 - i * 22, satz(24))
c.showPage()
# 5: a picture over most of the page with a caption under it.
pixel = bytes(zufall.randrange(256) for _ in range(64 * 64))
from PIL import Image  # noqa: E402 (reportlab brings Pillow)
bild = Image.frombytes("L", (64, 64), pixel)
c.drawImage(ImageReader(bild), 30, 120, width=A5_B - 60, height=A5_H - 160)
c.setFont("Helvetica", 11)
c.drawString(40, 90, "Abbildung 1: Rauschen über die ganze Breite")
c.showPage()
# 6: lines on a portrait page turned a quarter by /Rotate (reportlab writes the media box of
# a turned page with its sides swapped, so the size given here is swapped first).
c.setPageSize((A5_H, A5_B))
c.setPageRotation(90)
c.setFont("Helvetica", 11)
for i in range(10):
    c.drawString(40, A5_H - 60 - i * 40, satz(45))
c.showPage()
c.setPageSize(A5)
c.setPageRotation(0)
# 7: a header, one tightly set block in the middle and a footer: the wide gaps are far from
# the middle of the ink.
c.setFont("Helvetica", 11)
c.drawString(40, A5_H - 40, "Kopfzeile: Rechnung Nr. 7")
c.setFont("Helvetica", 10)
for i in range(16):
    c.drawString(40, A5_H / 2 + 90 - i * 12, satz(55))
c.setFont("Helvetica", 11)
c.drawString(40, 30, "Seite 7 von 8")
c.showPage()
# 8: blank.
c.showPage()
c.save()


def verschachtelt(name, stufen, je):
    """A small PDF whose first page draws two full-page strokes 2 * je ** (stufen - 1) times: form
    i draws form i - 1 `je` times, and the page draws the last form. The second page is a black
    square, quick to draw."""
    schnell = "0 g 100 100 200 200 re f"
    objekte = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
               None, None,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 6 0 R >>",
               f"<< /Length {len(schnell)} >>\nstream\n{schnell}\nendstream"]
    formen = []
    for stufe in range(stufen):
        if stufe == 0:
            inhalt = "40 w 0 0 m 595 842 l 595 0 m 0 842 l S"
            quellen = ""
        else:
            inhalt = f"/F{stufe - 1} Do " * je
            quellen = f" /Resources << /XObject << /F{stufe - 1} {formen[-1]} 0 R >> >>"
        objekte.append(f"<< /Type /XObject /Subtype /Form /BBox [0 0 595 842]{quellen} /Length {len(inhalt)} >>\n"
                       f"stream\n{inhalt}\nendstream")
        formen.append(len(objekte))
    inhalt = f"/F{stufen - 1} Do"
    objekte[2] = (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
                  f" /Resources << /XObject << /F{stufen - 1} {formen[-1]} 0 R >> >> >>")
    objekte[3] = f"<< /Length {len(inhalt)} >>\nstream\n{inhalt}\nendstream"
    daten = bytearray(b"%PDF-1.4\n")
    lagen = []
    for i, text in enumerate(objekte, 1):
        lagen.append(len(daten))
        daten += f"{i} 0 obj\n{text}\nendobj\n".encode()
    xref = len(daten)
    daten += f"xref\n0 {len(objekte) + 1}\n0000000000 65535 f \n".encode()
    for lage in lagen:
        daten += f"{lage:010d} 00000 n \n".encode()
    daten += f"trailer\n<< /Size {len(objekte) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    (HIER / name).write_bytes(bytes(daten))


# Page 1 takes minutes to draw (20,000 full-page strokes in nested forms), page 2 is quick.
verschachtelt("langsam.pdf", 5, 10)

# Three columns of running text under a heading, rows level across the columns, as on a
# magazine page: read column by column. Each line begins with its column and number (A01 ...).
c = canvas.Canvas(str(HIER / "spalten.pdf"), pagesize=A4)
c.setFont("Helvetica-Bold", 20)
c.drawString(60, A4[1] - 70, "Drei Spalten Fliesstext")
c.setFont("Helvetica", 10)
spalten_zufall = random.Random(3)
for s, name in enumerate("ABC"):
    for i in range(1, 13):
        worte = [spalten_zufall.choice(("Rechnung", "Kunde", "Auftrag", "Vertrag", "Zahlung", "Konto", "order",
                                        "office", "payment", "river", "brown", "report")) for _ in range(3)]
        c.drawString(50 + s * 170, A4[1] - 120 - i * 16, f"{name}{i:02d} " + " ".join(worte))
c.showPage()
c.save()

# A receipt scanned at about 165 dpi: small pale purple print on pink paper with darker pink
# bands at the edges, dashed rules, blur, grain and JPEG artefacts. Read as it is, the print
# is lost; read enlarged, most of its lines are found. Drawn with ImageMagick's convert.
BON_TEXT = """HARDWARE ENTERPRISE SDN BHD
NO. 17-G, JALAN SETIA INDAH
SEKSYEN U13, 40170 SHAH ALAM
TEL: 012-6651783
- - - - - - - - - - - - - - - - - - - -
RECEIPT #: CSP0397224
DATE: 13/07/2017  TIME: 08:13
- - - - - - - - - - - - - - - - - - - -
ITEM           QTY   AMOUNT
PLUG TOP         1     4.00
CABLE TIE        2     6.50
WALL HOOK        3     9.90
- - - - - - - - - - - - - - - - - - - -
SUB-TOTAL             20.40
ROUNDING               0.00
TOTAL                 20.40
CASH                  50.00
CHANGE                29.60
- - - - - - - - - - - - - - - - - - - -
GOODS SOLD ARE NOT REFUNDABLE
THANK YOU FOR CHOOSING US"""
bild = HIER / "blasser_bon.jpg"
subprocess.run(["convert", "-seed", "7", "-size", "520x900", "xc:rgb(250,232,236)", "-fill", "rgb(240,205,215)",
                "-draw", "rectangle 0,0 40,900", "-draw", "rectangle 470,0 520,900", "-font", "DejaVu-Sans-Mono",
                "-pointsize", "10", "-fill", "rgb(195,170,225)", "-annotate", "+20+40", BON_TEXT, "-blur", "0x0.4",
                "-attenuate", "0.4", "+noise", "Gaussian", "-quality", "50", str(bild)], check=True)
breite = 80 * 72 / 25.4
c = canvas.Canvas(str(HIER / "blasser_bon.pdf"), pagesize=(breite, breite * 900 / 520))
c.drawImage(str(bild), 0, 0, breite, breite * 900 / 520)
c.showPage()
c.save()
bild.unlink()
