INSERT INTO CURRENCIES (id, title, scale, code, main, shorttitle) VALUES
  (1, 'Российский рубль', 1, 'RUB', 1, 'руб.'),
  (2, 'Доллар США', 78.2267, 'USD', 0, 'долл.'),
  (3, 'Евро', 91.0479, 'EUR', 0, 'евро')