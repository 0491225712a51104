INSERT INTO ACCOUNTS (id, title, comments, start_balance, cur_balance, currencyid) VALUES
  (1, 'Наличные', 'Деньги в кошельке', 0, 0, 1)