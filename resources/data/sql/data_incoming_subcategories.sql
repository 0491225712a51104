INSERT INTO INCOMING_SUBCATEGORIES (title, parentid) VALUES
  ('-', 1), ('Аванс', 1), ('Основная часть', 1),
  ('-', 2),
  ('-', 3),
  ('-', 4), ('Вклады', 4), ('Дивиденды', 4),
  ('-', 5),
  ('-', 6)