#!/usr/bin/python3
"""Makes probe.pdf, the sample document of the demo: one A4 page with a heading, a German
paragraph and an English one. Run with Debian's python3 (python3-reportlab)."""
import os

from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

ziel = os.path.join(os.path.dirname(os.path.abspath(__file__)), "probe.pdf")
c = canvas.Canvas(ziel, pagesize=A4, invariant=1)
c.setFont("Helvetica-Bold", 22)
c.drawString(72, 760, "Einkaufsliste und Termine")
c.setFont("Helvetica", 14)
zeilen = [
    "Am Samstag treffen wir uns um zehn Uhr am Marktplatz.",
    "Bitte bring Äpfel, Käse und frisches Brot mit.",
    "",
    "The meeting on Monday starts at nine o'clock.",
    "Please send the quarterly report before Friday.",
]
y = 720
for zeile in zeilen:
    c.drawString(72, y, zeile)
    y -= 24
c.showPage()
c.save()
